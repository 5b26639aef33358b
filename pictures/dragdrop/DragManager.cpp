/*
 * Runs drags inside the program and takes in picture files dragged from other programs. BeginDrag
 * puts the manager on the application as event filter; mouse moves then go through DragTo, which
 * sends the targets enter, move and leave, and the release goes through DragDone, which asks the
 * target, drops and lets Finish tell the source. Drags from outside arrive as Qt drag events at
 * registered widgets and keep their own state in external_. Handlers may cancel the drag or
 * destroy sources and targets, so the interfaces' destructors report here and the stored pointers
 * are cleared.
 */
#include "pictures/dragdrop/DragManager.h"

#include "core/UVOErrors.h"
#include "pictures/dragdrop/DragObjects.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

namespace {

constexpr const char* kPlace = "FileDragDropClasses.TDragManager";

TDragManager*& Instance() {
    static TDragManager* manager = nullptr;
    return manager;
}

Qt::KeyboardModifiers KeyState(const QKeyEvent& event) {
    Qt::KeyboardModifiers state = event.modifiers();
    Qt::KeyboardModifier key = Qt::NoModifier;
    if (event.key() == Qt::Key_Shift) key = Qt::ShiftModifier;
    if (event.key() == Qt::Key_Control) key = Qt::ControlModifier;
    // modifiers() may or may not count the key of this very event, so Shift or Ctrl is set on
    // press and cleared on release: the result is the state after the event.
    if (key != Qt::NoModifier) {
        if (event.type() == QEvent::KeyPress)
            state |= key;
        else
            state &= ~Qt::KeyboardModifiers(key);
    }
    return state;
}

// Records what escaped from a handler of ours: the event loop must go on.
void RecordFailure(const char* method) {
    TUVOError error;
    CurrentExceptionToError(std::string(kPlace) + "." + method, error);
}

}  // namespace

// ---- TDragObject ----------------------------------------------------------------------------

TDragObject::TDragObject(QObject* control) : control_(control) {}

TDragObject::~TDragObject() = default;

TCursor TDragObject::GetDragCursor(bool accepted, int x, int y) { return accepted ? crDrag : crNoDrop; }

void TDragObject::ShowCursorNow(TCursor cursor) {
    // Only the object of the running drag may set the cursor; once Finish has taken it out of
    // object_, a late call changes nothing. Asking DragManagerExists first avoids making a manager
    // just for this.
    if (DragManagerExists() && GetDragManager().DragObject() == this) SetDragCursor(cursor);
}

// ---- the interfaces --------------------------------------------------------------------------

IDragTarget::~IDragTarget() {
    if (DragManagerExists()) GetDragManager().ForgetTarget(this);
}

IDragSource::~IDragSource() {
    if (DragManagerExists()) GetDragManager().ForgetSource(this);
}

// ---- drops from other programs ------------------------------------------------------------------

// The drag of another program over our targets: its files as a picture-file
// drag object, the finer target the mouse is over and its last answer.
class TDragManager::TExternalDrop {
public:
    std::unique_ptr<TPhotoFileDragObject> Object;
    IDragTarget* Target = nullptr;
    QPoint Pos;
    bool Accepted = false;
};

// ---- TDragManager -----------------------------------------------------------------------------

TDragManager::TDragManager() : external_(std::make_unique<TExternalDrop>()) { Instance() = this; }

TDragManager::~TDragManager() {
    Watch(false);
    if (Instance() == this) Instance() = nullptr;
}

TDragManager& GetDragManager() {
    if (!Instance()) {
        // Lives as long as the program; the application object outlives no drag.
        static TDragManager* manager = new TDragManager();
        // Needed when another manager took the place of this one and was destroyed: the static is
        // not made a second time, so its pointer has to be put back.
        Instance() = manager;
    }
    return *Instance();
}

bool DragManagerExists() { return Instance() != nullptr; }

bool TDragManager::BeginDrag(IDragSource* source, std::unique_ptr<TDragObject> object, QPoint globalPos) {
    // One drag at a time, and a refused object is destroyed. The source can begin a new drag from
    // its EndDrag, as object_ is empty by then.
    if (object_ || !object) return false;
    object_ = std::move(object);
    source_ = source;
    target_ = nullptr;
    targetPos_ = QPoint();
    ++generation_;
    object_->shiftState_ = QGuiApplication::keyboardModifiers();
    object_->accepted_ = false;
    object_->dragPos_ = globalPos;
    grabWidget_ = QWidget::mouseGrabber();
    if (!grabWidget_) grabWidget_ = QApplication::widgetAt(globalPos);
    Watch(true);
    // No target has been asked yet, so the cursor starts as refusing. A handler may end the drag
    // within DragTo, so the result true means that it began, not that it still runs.
    SetDragCursor(object_->GetDragCursor(false, 0, 0));
    DragTo(globalPos);
    return true;
}

void TDragManager::CancelDrag() { DragDone(false); }

void TDragManager::Watch(bool on) {
    if (on == watching_) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    watching_ = on;
    if (on)
        app->installEventFilter(this);
    else
        app->removeEventFilter(this);
}

// Climbs past hidden or disabled widgets to a registered parent, where FindTarget gives up at the
// first registered widget that is hidden or disabled. Both stop at the window, so a dialog does
// not pass drops to its parent.
IDragTarget* TDragManager::RegisteredTarget(QWidget* widget) const {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        const auto it = targets_.find(w);
        if (it != targets_.end() && w->isVisible() && w->isEnabled()) return it->second;
        if (w->isWindow()) break;
    }
    return nullptr;
}

IDragTarget* TDragManager::FindTarget(QPoint globalPos, QPoint& pos) const {
    QWidget* under = QApplication::widgetAt(globalPos);
    for (QWidget* w = under; w; w = w->parentWidget()) {
        const auto it = targets_.find(w);
        if (it != targets_.end()) {
            if (!w->isVisible() || !w->isEnabled()) return nullptr;
            // The registered widget's own coordinates: with its corner at (100, 200) on the
            // screen, a mouse at (130, 250) gives (30, 50).
            pos = w->mapFromGlobal(globalPos);
            return it->second->DragTargetAt(pos);
        }
        if (w->isWindow()) break;
    }
    return nullptr;
}

void TDragManager::DragTo(QPoint globalPos) {
    if (!object_ || finishing_) return;
    // Handlers called below may end the drag and even begin another, which leaves object_ set but
    // to a different object. The number changes at every begin and end, so comparing it shows that
    // this call is outdated.
    const uint32_t generation = generation_;
    object_->dragPos_ = globalPos;
    QPoint pos;
    IDragTarget* target = FindTarget(globalPos, pos);
    if (!target && AllowSystemDrag && !QApplication::widgetAt(globalPos) &&
        !QApplication::topLevelAt(globalPos)) {
        // Outside every window of the program: other programs may take it.
        if (std::unique_ptr<QMimeData> probe = object_->ExportMimeData()) {
            HandOverToSystem();
            return;
        }
    }
    if (target != target_) {
        if (target_) {
            bool ignored = false;
            // The old target leaves at its last position before the new one is entered; the
            // answers to both are ignored, as the move below decides.
            target_->DragOver(object_.get(), targetPos_, dsDragLeave, ignored);
            if (!object_ || generation != generation_) return;
        }
        target_ = target;
        targetPos_ = pos;
        if (target_) {
            bool ignored = false;
            target_->DragOver(object_.get(), pos, dsDragEnter, ignored);
            if (!object_ || generation != generation_) return;
        }
    }
    bool accepted = false;
    targetPos_ = pos;
    if (target_) {
        target_->DragOver(object_.get(), pos, dsDragMove, accepted);
        if (!object_ || generation != generation_) return;
    }
    object_->accepted_ = accepted;
    UpdateCursor();
}

void TDragManager::UpdateCursor() {
    if (!object_) return;
    SetDragCursor(object_->GetDragCursor(object_->accepted_, targetPos_.x(), targetPos_.y()));
}

void TDragManager::DragDone(bool drop) {
    if (!object_ || finishing_) return;  // also a cancel from within the end itself
    finishing_ = true;
    bool accepted = false;
    const QPoint pos = targetPos_;
    if (target_) {
        // The target's last word decides whether it takes the drop.
        bool leaveAccept = false;
        try {
            target_->DragOver(object_.get(), pos, dsDragLeave, leaveAccept);
        } catch (...) {
            RecordFailure("DragDone");
            leaveAccept = false;
        }
        // A cancelled drag also sends the leave, but its answer does not count. target_ is tested
        // again because the handler may have destroyed the target, which clears it.
        accepted = drop && leaveAccept && target_;
    }
    if (accepted) {
        try {
            target_->DragDrop(object_.get(), pos);
        } catch (...) {
            RecordFailure("DragDone");
        }
    }
    Finish(accepted);
}

void TDragManager::Finish(bool accepted) {
    // The object lives until the source has heard the end.
    std::unique_ptr<TDragObject> object = std::move(object_);
    IDragSource* source = source_;
    IDragTarget* target = accepted ? target_ : nullptr;
    const QPoint pos = targetPos_;
    // The drag's state is cleared before the source is called, so that it may begin a new drag
    // from its handler; the new generation stops a DragTo still waiting further up the stack.
    source_ = nullptr;
    target_ = nullptr;
    ++generation_;
    Watch(false);
    ClearDragCursor();
    finishing_ = false;
    // Held in members, not just locals, so that ForgetSource and ForgetTarget can clear them if
    // either dies in DragCanceled; EndDrag is then skipped or gets a null target.
    endingSource_ = source;
    endingTarget_ = target;
    try {
        // On Escape the source hears DragCanceled and then EndDrag with a null target; after a
        // drop, just EndDrag with the target.
        if (source && !accepted) source->DragCanceled();
        if (endingSource_) endingSource_->EndDrag(endingTarget_, pos);
    } catch (...) {
        RecordFailure("Finish");
    }
    endingSource_ = nullptr;
    endingTarget_ = nullptr;
}

void TDragManager::ForgetSource(IDragSource* source) {
    if (endingSource_ == source) endingSource_ = nullptr;
    if (source_ != source || !source) return;
    // Cleared first, so that the end started below does not call the source that is being
    // destroyed. If the end is already under way it goes on without one.
    source_ = nullptr;
    // Without its source the drag cannot end properly: it ends without a drop.
    if (!finishing_) DragDone(false);
}

void TDragManager::ForgetTarget(IDragTarget* target) {
    if (!target) return;
    if (endingTarget_ == target) endingTarget_ = nullptr;
    if (target_ == target) target_ = nullptr;
    if (external_->Target == target) external_->Target = nullptr;
}

void TDragManager::RegisterTarget(QWidget* widget, IDragTarget* target) {
    if (!widget || !target) return;
    const bool known = targets_.count(widget) != 0;
    targets_[widget] = target;
    widget->setAcceptDrops(true);
    if (!known) {
        // The filter on the application is off between drags, so drags from other programs come in
        // through this one.
        widget->installEventFilter(this);
        // By the time of destroyed the widget part is gone, so the pointer serves as a key and
        // nothing more.
        connect(widget, &QObject::destroyed, this, [this](QObject* gone) {
            targets_.erase(static_cast<QWidget*>(gone));
            if (grabWidget_.isNull()) grabWidget_ = nullptr;
        });
    }
}

void TDragManager::UnregisterTarget(QWidget* widget) {
    const auto it = targets_.find(widget);
    if (it == targets_.end()) return;
    if (external_->Target == it->second) external_->Target = nullptr;
    targets_.erase(it);
    widget->removeEventFilter(this);
    widget->setAcceptDrops(false);
    // Without this, registering the widget again would add a second connection.
    disconnect(widget, &QObject::destroyed, this, nullptr);
}

void TDragManager::HandOverToSystem() {
    // Taken before DragDone, which destroys the object. The widget is held by a QPointer because
    // the handlers called there may delete it.
    std::unique_ptr<QMimeData> mime = object_->ExportMimeData();
    QPointer<QWidget> from = grabWidget_;
    if (!from) from = QApplication::activeWindow();
    DragDone(false);
    if (!mime || !from) return;
    ++SystemDragsStarted;
    // The system's drag runs its own loop: start it once the event that got
    // here has been handled.
    QMimeData* data = mime.release();
    QTimer::singleShot(0, from, [from, data] {
        if (!from) {
            delete data;
            return;
        }
        auto* drag = new QDrag(from);
        drag->setMimeData(data);
        // Copy is the one action offered, so the other program cannot ask for the files to be
        // moved.
        drag->exec(Qt::CopyAction, Qt::CopyAction);
        drag->deleteLater();
    });
}

bool TDragManager::ExternalDragEvent(QWidget* widget, QEvent* event) {
    TExternalDrop& ext = *external_;
    const auto leaveTarget = [&] {
        if (ext.Target && ext.Object) {
            bool ignored = false;
            ext.Target->DragOver(ext.Object.get(), ext.Pos, dsDragLeave, ignored);
        }
        ext.Target = nullptr;
    };
    try {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* move = static_cast<QDragMoveEvent*>(event);
            // A new enter drops what an earlier drag left behind; a move without an object reads
            // the data anew, so a missed enter is made up for.
            if (event->type() == QEvent::DragEnter || !ext.Object) {
                leaveTarget();
                ext.Object = move->mimeData() ? PhotoFileDragFromMime(*move->mimeData()) : nullptr;
                ext.Accepted = false;
            }
            if (!ext.Object) {
                move->ignore();
                return true;
            }
            IDragTarget* registered = RegisteredTarget(widget);
            QPoint pos = move->position().toPoint();
            IDragTarget* target = registered ? registered->DragTargetAt(pos) : nullptr;
            ext.Object->SetShiftState(move->modifiers());
            if (target != ext.Target) {
                leaveTarget();
                ext.Target = target;
                ext.Pos = pos;
                if (target) {
                    bool ignored = false;
                    target->DragOver(ext.Object.get(), pos, dsDragEnter, ignored);
                }
            }
            bool accept = false;
            ext.Pos = pos;
            if (ext.Target && ext.Object) ext.Target->DragOver(ext.Object.get(), pos, dsDragMove, accept);
            ext.Accepted = accept;
            // Enter is taken in any case so that the moves keep coming: another
            // element of the same control may take the files.
            move->setDropAction(Qt::CopyAction);
            if (event->type() == QEvent::DragEnter)
                move->accept();
            else
                move->setAccepted(accept);
            return true;
        }
        case QEvent::DragLeave:
            leaveTarget();
            ext.Object.reset();
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            IDragTarget* target = ext.Target;
            std::unique_ptr<TPhotoFileDragObject> object = std::move(ext.Object);
            const QPoint pos = drop->position().toPoint();
            bool accept = target && object && ext.Accepted;
            if (accept) {
                // As inside the program: the target's last word decides.
                bool last = false;
                target->DragOver(object.get(), pos, dsDragLeave, last);
                // ext.Target is kept until after the question: if the target is destroyed in it,
                // ForgetTarget clears the field and the comparison stops the drop.
                accept = last && ext.Target == target;
            }
            ext.Target = nullptr;
            if (accept) {
                target->DragDrop(object.get(), pos);
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
            } else {
                drop->ignore();
            }
            return true;
        }
        default: return false;
        }
    } catch (...) {
        RecordFailure("ExternalDragEvent");
        event->ignore();
        return true;
    }
}

// Serves two places: on the registered widgets it picks up drags from other programs, on the
// application it takes mouse and keys while a drag of ours runs.
bool TDragManager::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::DragLeave || type == QEvent::Drop) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && targets_.count(widget)) return ExternalDragEvent(widget, event);
        return false;
    }
    // Qt sends a mouse event to the window object before the widget; passing that first one on
    // keeps it from being handled twice.
    if (!object_ || !watched->isWidgetType()) return false;
    try {
        switch (type) {
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            grabWidget_ = static_cast<QWidget*>(watched);
            object_->shiftState_ = mouse->modifiers();
            if (!(mouse->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))) {
                // The button went up where we did not see it: end as if released here.
                DragTo(mouse->globalPosition().toPoint());
                DragDone(true);
            } else {
                DragTo(mouse->globalPosition().toPoint());
            }
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            object_->shiftState_ = mouse->modifiers();
            DragTo(mouse->globalPosition().toPoint());
            DragDone(true);
            return true;
        }
        // Swallowed so that the controls do not react to clicks or scrolling while something is
        // dragged over them.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu: return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            object_->shiftState_ = KeyState(*key);
            if (type == QEvent::KeyPress && key->key() == Qt::Key_Escape) {
                CancelDrag();
                return true;
            }
            // Ctrl can change the target's answer with the mouse at rest, so the same position is
            // asked again. A handler may end the drag in this call, hence the test before
            // KeyEvent.
            if (key->key() == Qt::Key_Control) DragTo(object_->dragPos_);
            if (object_) object_->KeyEvent(*key);
            return true;
        }
        case QEvent::ShortcutOverride: return true;
        default: return false;
        }
    } catch (...) {
        RecordFailure("eventFilter");
        return true;
    }
}
