#pragma once
// The drag objects of the photo-book editor's own views: a background file,
// a layout, a cover colour and a cover layout. They name definitions the views
// keep; the drop applies copies of them, so nothing here is owned.
#include "pictures/dragdrop/DragManager.h"

#include <string>

class TAreaDef;
class TPhotoDef;
class TPrintDef;

// The path of a background picture (from the background view).
class TBackGndFileDragObject : public TDragObject {
public:
    TBackGndFileDragObject(QObject* control, std::string fileName)
        : TDragObject(control), FileName(std::move(fileName)) {}
    std::string FileName;
};

// A layout of the product's layout file (a print in practice).
class TLayoutDragObject : public TDragObject {
public:
    TLayoutDragObject(QObject* control, TAreaDef* layout) : TDragObject(control), Layout(layout) {}
    TAreaDef* Layout;
};

// The background picture of a cover colour entry.
class TCoverBkgndDragObject : public TDragObject {
public:
    TCoverBkgndDragObject(QObject* control, TPhotoDef* background) : TDragObject(control), Background(background) {}
    TPhotoDef* Background;
};

// The print of a cover layout entry.
class TCoverLayoutDragObject : public TDragObject {
public:
    TCoverLayoutDragObject(QObject* control, TPrintDef* print) : TDragObject(control), Print(print) {}
    TPrintDef* Print;
};
