// The in-process drag manager: targets under the mouse, the order of enter,
// move, leave and drop, how the source hears the end, cancels from anywhere,
// sources and targets that go mid-drag, files from and to other programs.
#include "pictures/dragdrop/DragManager.h"

#include "tests/common/TestSupport.h"
#include "tests/pictures/dragdrop/DragTestSupport.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

namespace {

using namespace dragtest;
using Calls = std::vector<std::string>;

// Drives the shared drag manager with synthetic mouse, key and Qt drag events over two panes, a
// left one that accepts and a right one that refuses. BeginDrag takes over the drag object,
// MoveHeld and Release carry the pointer on, and the recorded call lists show who was told what
// and in which order. Later tests cover objects destroyed during a drag and the exchange of files
// with other programs. Because the manager outlives each test, a drag left running would leak into
// the next one, so it is cancelled here and both cursors are cleared.
const bool resetDrag = testsupport::AddStateReset([] {
    if (DragManagerExists()) GetDragManager().CancelDrag();
    SetScreenCursor(crDefault);
    ClearDragCursor();
});

struct DragManagerFixture : ::testing::Test {
    void SetUp() override {
        GetDragManager().RegisterTarget(w.left, &leftTarget);
        GetDragManager().RegisterTarget(w.right, &rightTarget);
    }
    // Runs before the members are destroyed, so source and targets can still hear the cancel. It
    // is also called when the test has already ended its drag, where it must do nothing.
    void TearDown() override { GetDragManager().CancelDrag(); }
    // Gives each name as both the file and its source name. Ownership passes to the caller, who
    // hands the object on to BeginDrag.
    std::unique_ptr<TPhotoFileDragObject> Files(std::initializer_list<const char*> names) {
        auto object = std::make_unique<TPhotoFileDragObject>();
        for (const char* name : names) object->AddFile(name, name);
        return object;
    }
    QPoint InLeft() const { return w.Global(w.left, QPoint(20, 30)); }
    QPoint InRight() const { return w.Global(w.right, QPoint(40, 50)); }
    // A point in the window that belongs to neither registered pane.
    QPoint InGap() const { return w.Global(&w.window, QPoint(100, 150)); }

    // Members are destroyed in reverse order, so the targets go while the widgets they are
    // registered for still exist.
    TDragWindow w;
    TRecordingTarget leftTarget{"left"};
    TRecordingTarget rightTarget{"right", false};
    TRecordingSource source;
};

TEST_F(DragManagerFixture, ATargetUnderTheMouseHearsEnterAndMovesAndTakesTheDrop) {
    ASSERT_TRUE(GetDragManager().BeginDrag(&source, Files({"/a.jpg"}), InLeft()));
    EXPECT_TRUE(GetDragManager().Dragging());
    // BeginDrag alone produces both calls; the mouse has not moved yet.
    EXPECT_EQ(leftTarget.Calls, (Calls{"enter", "move"}));
    // Targets get positions in their own widget's coordinates, although BeginDrag was given a
    // global point.
    EXPECT_EQ(leftTarget.LastPos, QPoint(20, 30));
    MoveHeld(w.left, w.Global(w.left, QPoint(25, 35)));
    EXPECT_EQ(leftTarget.Calls, (Calls{"enter", "move", "move"}));
    Release(w.left, w.Global(w.left, QPoint(25, 35)));
    // The last word on release is the leave, then the drop; then the source hears of it.
    EXPECT_EQ(leftTarget.Calls, (Calls{"enter", "move", "move", "move", "leave", "drop"}));
    EXPECT_EQ(leftTarget.DroppedFiles, (std::vector<std::string>{"/a.jpg"}));
    // A successful drop gives the source a single end with the target that took it; a canceled
    // entry would mean that nobody did.
    EXPECT_EQ(source.Calls, (Calls{"end"}));
    EXPECT_EQ(source.EndTarget, &leftTarget);
    EXPECT_EQ(source.EndPos, QPoint(25, 35));
    EXPECT_FALSE(GetDragManager().Dragging());
    EXPECT_EQ(GetDragCursorShown(), crDefault);
}

TEST_F(DragManagerFixture, MovingToAnotherTargetLeavesTheFirst) {
    GetDragManager().BeginDrag(&source, Files({"/a.jpg"}), InLeft());
    MoveHeld(w.left, InRight());  // the press widget keeps the mouse
    EXPECT_EQ(leftTarget.Calls, (Calls{"enter", "move", "leave"}));
    EXPECT_EQ(rightTarget.Calls, (Calls{"enter", "move"}));
    // The current target is found by position, not by its answer: the right pane refuses and is
    // still the drag target.
    EXPECT_EQ(GetDragManager().DragTarget(), &rightTarget);
}

TEST_F(DragManagerFixture, ReleasedWhereNoTargetAcceptsTheSourceHearsACancel) {
    const struct {
        const char* name;
        std::function<QPoint(DragManagerFixture&)> where;
    } cases[] = {
        {"refusing target", [](DragManagerFixture& f) { return f.InRight(); }},
        {"no target", [](DragManagerFixture& f) { return f.InGap(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rows share one fixture, so the recordings are wiped by hand. Otherwise the second
        // row would find canceled and end twice.
        source = TRecordingSource();
        rightTarget.Calls.clear();
        GetDragManager().BeginDrag(&source, Files({"/a.jpg"}), InLeft());
        const QPoint at = c.where(*this);
        MoveHeld(w.left, at);
        Release(w.left, at);
        EXPECT_EQ(source.Calls, (Calls{"canceled", "end"}));
        EXPECT_EQ(source.EndTarget, nullptr);
        EXPECT_TRUE(std::find(rightTarget.Calls.begin(), rightTarget.Calls.end(), "drop") == rightTarget.Calls.end());
        EXPECT_FALSE(GetDragManager().Dragging());
    }
}

TEST_F(DragManagerFixture, TheCursorFollowsTheTargetsAnswerAndTheKeys) {
    auto object = Files({"/a.jpg"});
    // Ownership moves into the manager on the next line; this plain pointer is good only while the
    // drag runs.
    TPhotoFileDragObject* files = object.get();
    GetDragManager().BeginDrag(&source, std::move(object), InLeft());
    EXPECT_EQ(GetDragCursorShown(), crDrag);
    EXPECT_EQ(EffectiveScreenCursor(), crDrag);
    // The pointer stays where it was and only Ctrl is new, so the cursor must be chosen again on a
    // move without a change of position.
    MoveHeld(w.left, InLeft(), Qt::ControlModifier);
    EXPECT_EQ(GetDragCursorShown(), crDragCopy);
    // Over a target that refuses, the no-drop cursor whatever keys are held.
    for (Qt::KeyboardModifiers keys : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
                                       Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        MoveHeld(w.left, InRight(), keys);
        EXPECT_EQ(GetDragCursorShown(), crDragNoDrop);
    }
    Key(w.left, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(GetDragCursorShown(), crDragNoDrop);
    // Another drive: copy, until Shift goes down, which shows the move cursor at once.
    MoveHeld(w.left, InLeft());
    // 2 stands for another file system. It is set once the pointer is back over the left pane, and
    // the next move makes the cursor follow it.
    files->DropDriveRelation = 2;
    MoveHeld(w.left, InLeft());
    EXPECT_EQ(GetDragCursorShown(), crDragCopy);
    // The event carries no modifiers although Shift is going down, so the manager has to count the
    // key itself and not just the event's modifier flags.
    Key(w.left, QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(GetDragCursorShown(), crDrag);
    // Ctrl going down chooses again at once.
    Key(w.left, QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(GetDragCursorShown(), crDragCopy);
}

TEST_F(DragManagerFixture, EscapeEndsTheDragWithoutADrop) {
    GetDragManager().BeginDrag(&source, Files({"/a.jpg"}), InLeft());
    Key(w.left, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(GetDragManager().Dragging());
    EXPECT_EQ(source.Calls, (Calls{"canceled", "end"}));
    // The target is told to leave even when the drag is cancelled, so it can undo what it showed
    // on enter.
    EXPECT_EQ(leftTarget.Calls, (Calls{"enter", "move", "leave"}));
    // The mouse is the program's again.
    Release(w.left, InLeft());
    // Still just canceled and end: the late release adds no call.
    EXPECT_EQ(source.Calls.size(), 2u);
}

TEST_F(DragManagerFixture, ATargetThatCancelsFromItsDragOverStopsTheStep) {
    GetDragManager().BeginDrag(&source, Files({"/a.jpg"}), InLeft());
    int cancels = 0;
    // This runs inside the manager's own step, from its call to the target. On return the manager
    // must notice that the drag is gone and skip the move that normally follows enter.
    rightTarget.OnOver = [&](TDragObject*, TDragState state) {
        if (state == dsDragEnter) {
            ++cancels;
            GetDragManager().CancelDrag();  // also asks the leave, which cancels again: ignored
            GetDragManager().CancelDrag();
        }
    };
    MoveHeld(w.left, InRight());
    EXPECT_FALSE(GetDragManager().Dragging());
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(rightTarget.Calls, (Calls{"enter", "leave"}));  // no move after the cancel
    // CancelDrag was called twice, yet the source hears one canceled and one end.
    EXPECT_EQ(source.Calls, (Calls{"canceled", "end"}));
    // A new drag may start at once.
    TRecordingSource second;
    // The source is a local, destroyed before TearDown with its drag still running, so this leans
    // on what ASourceThatGoesMidDragEndsItQuietly checks.
    EXPECT_TRUE(GetDragManager().BeginDrag(&second, Files({"/b.jpg"}), InLeft()));
}

TEST_F(DragManagerFixture, ASecondDragIsRefusedWhileOneRuns) {
    ASSERT_TRUE(GetDragManager().BeginDrag(&source, Files({"/a.jpg"}), InLeft()));
    TRecordingSource other;
    EXPECT_FALSE(GetDragManager().BeginDrag(&other, Files({"/b.jpg"}), InLeft()));
    // The refused call leaves the running drag and its source untouched.
    EXPECT_EQ(GetDragManager().DragSource(), &source);
}

TEST_F(DragManagerFixture, ASourceThatGoesMidDragEndsItQuietly) {
    auto gone = std::make_unique<TRecordingSource>();
    GetDragManager().BeginDrag(gone.get(), Files({"/a.jpg"}), InLeft());
    // Destroying the source ends the drag at once. The target still gets its leave and the cursor
    // is cleared, but the source itself can no longer be told.
    gone.reset();
    EXPECT_FALSE(GetDragManager().Dragging());
    EXPECT_EQ(leftTarget.Calls, (Calls{"enter", "move", "leave"}));
    EXPECT_EQ(GetDragCursorShown(), crDefault);
    Release(w.left, InLeft());  // nobody is called
}

TEST_F(DragManagerFixture, ATargetThatGoesMidDragIsNeverCalledAgain) {
    auto extra = std::make_unique<TRecordingTarget>("extra");
    QWidget* pane = new QWidget(&w.window);
    // Covers x 0 to 149 and y 100 to 199 of the window, which includes the otherwise target-free
    // point of InGap.
    pane->setGeometry(0, 100, 150, 100);
    pane->show();
    GetDragManager().RegisterTarget(pane, extra.get());
    const QPoint inPane = w.Global(pane, QPoint(10, 10));
    GetDragManager().BeginDrag(&source, Files({"/a.jpg"}), inPane);
    EXPECT_EQ(GetDragManager().DragTarget(), extra.get());
    // The target goes while it is the current one and its widget still exists. The manager must
    // forget the pointer but keep the drag running, which then ends normally on the left pane.
    extra.reset();
    EXPECT_EQ(GetDragManager().DragTarget(), nullptr);
    delete pane;
    MoveHeld(w.left, InLeft());
    Release(w.left, InLeft());
    EXPECT_EQ(source.EndTarget, &leftTarget);
}

// A target whose elements take the drag themselves.
struct TElementTarget : IDragTarget {
    // The outer target refuses everything itself, so a drop that succeeds must have gone to the
    // element.
    void DragOver(TDragObject*, QPoint, TDragState, bool& accept) override { accept = false; }
    void DragDrop(TDragObject*, QPoint) override {}
    // pos is both input and output: whoever is returned gets the point in its own coordinates. The
    // element's origin is at (10, 10), so (30, 40) becomes (20, 30); from x = 50 on the outer
    // target answers for itself.
    IDragTarget* DragTargetAt(QPoint& pos) override {
        if (pos.x() < 50) {
            pos -= QPoint(10, 10);
            return &Element;
        }
        return this;
    }
    TRecordingTarget Element{"element"};
};

TEST_F(DragManagerFixture, ATargetHandsThePointToAnElementInside) {
    TElementTarget outer;
    // Takes the place of leftTarget, which the fixture registered for the same widget.
    GetDragManager().RegisterTarget(w.left, &outer);
    GetDragManager().BeginDrag(&source, Files({"/a.jpg"}), w.Global(w.left, QPoint(30, 40)));
    EXPECT_EQ(outer.Element.Calls, (Calls{"enter", "move"}));
    EXPECT_EQ(outer.Element.LastPos, QPoint(20, 30));
    Release(w.left, w.Global(w.left, QPoint(30, 40)));
    EXPECT_EQ(source.EndTarget, &outer.Element);
}

TEST_F(DragManagerFixture, FilesFromAnotherProgramArriveAsAPictureFileDrag) {
    const std::string a = (testsupport::TempFolder() / "a b.jpg").string();
    const std::string b = (testsupport::TempFolder() / "b.jpg").string();
    testsupport::WriteFile(a, "x");
    testsupport::WriteFile(b, "x");
    // Qt's drag events keep only a pointer to the data, so this object has to outlive the last
    // event sent with it.
    QMimeData mime;
    // Of the four addresses the web one and the missing file are dropped; the two existing local
    // files stay in their order.
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl("http://example.org/c.jpg"),
                  QUrl::fromLocalFile("/no/such/file.jpg"), QUrl::fromLocalFile(QString::fromStdString(b))});
    const QPointF at(20, 30);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event's accepted flag can be read straight
    // away.
    QApplication::sendEvent(w.left, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.left, &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.left, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The same sequence as for a drag inside the program, including the last move and the leave
    // before the drop.
    EXPECT_EQ(leftTarget.Calls, (Calls{"enter", "move", "move", "leave", "drop"}));
    EXPECT_EQ(leftTarget.DroppedFiles, (std::vector<std::string>{a, b}));

    // A refusing target leaves the other program's drop alone; a list without
    // a local file is not taken at all.
    QDragEnterEvent refused(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.right, &refused);
    QDragMoveEvent refusedMove(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.right, &refusedMove);
    EXPECT_FALSE(refusedMove.isAccepted());
    QMimeData remote;
    remote.setUrls({QUrl("http://example.org/c.jpg")});
    QDragEnterEvent none(at.toPoint(), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.left, &none);
    // With no local file in the list no drag object can be made, so the enter itself is turned
    // down.
    EXPECT_FALSE(none.isAccepted());
}

TEST_F(DragManagerFixture, ADragLeavingTheProgramGoesToTheSystemAsACopy) {
    // The manager is shared by the tests and its counter may already stand above zero, so only the
    // difference is checked.
    const int before = GetDragManager().SystemDragsStarted;
    GetDragManager().BeginDrag(&source, Files({"/a.jpg"}), InLeft());
    const QPoint outside = w.window.mapToGlobal(QPoint(900, 900));
    MoveHeld(w.left, outside);
    EXPECT_FALSE(GetDragManager().Dragging());
    EXPECT_EQ(GetDragManager().SystemDragsStarted, before + 1);
    // For the source the handover looks like a cancel: the drag inside the program ends without a
    // target, whatever the system's drag does later.
    EXPECT_EQ(source.Calls, (Calls{"canceled", "end"}));
    QApplication::processEvents();  // the system's drag ends at once without a display

    // A drag object that says nothing to other programs stays inside.
    TRecordingSource inside;
    GetDragManager().BeginDrag(&inside, std::make_unique<TDragObject>(), InLeft());
    MoveHeld(w.left, outside);
    EXPECT_TRUE(GetDragManager().Dragging());
    // The plain object shows crNoDrop where the picture-file object shows crDragNoDrop.
    EXPECT_EQ(GetDragCursorShown(), crNoDrop);
}

}  // namespace
