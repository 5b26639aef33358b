#pragma once
// The picture view's side of a picture folder tree's link: the tree's selected
// folder becomes the view's folder, a rename of that folder follows it, and a
// drive taken away empties the view.
class TImageViewEx;
class TUVOSHellTreeView;

// Links the view to the tree (the link goes with the view); view null unlinks.
void LinkImageViewToTree(TUVOSHellTreeView* tree, TImageViewEx* view);
