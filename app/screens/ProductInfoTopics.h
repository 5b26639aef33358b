#pragma once
// The topics of the product information and of the help index: which files
// they show, and how a topic row is drawn.
#include <cstdint>
#include <string>
#include <vector>

class QPainter;
class QRect;
class TProductItemList;

// For the topic "Help" (any case) the lines of the resource file, each split at
// splitColumn (the file before it, the caption after one more character), result
// 0. Otherwise topic is a product id: each child with an information file adds
// it; the first child without one adds the product's own, once, and the result is
// its position. A product the catalogue lacks leaves the lists empty (result 0).
int GetProductInfoTopics(const TProductItemList* products, const std::string& resourceName, const std::string& topic,
                         int splitColumn, std::vector<std::string>& infoFiles, std::vector<std::string>& ids,
                         std::vector<std::string>& captions);

// A topic row: the selected one on RGB 101, 153, 203 with white text, the others
// alternately white and RGB 230, 230, 230 with black text; text at 8, 1.
void DrawTopicListItem(QPainter& painter, const QRect& rect, int index, const std::string& text, bool selected);
