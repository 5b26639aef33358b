// Events during a batch: posted work and painting run, user input reaches only
// the widgets the batch lets through, and the loop is never entered twice.
#include "ui/BatchEvents.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QShortcutEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace {

void PostClick(QWidget* w) {
    const QPointF at(5, 5);
    QApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                                               Qt::LeftButton, Qt::NoModifier));
    QApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, at, w->mapToGlobal(at),
                                               Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

TEST(BatchEvents, OnlyTheAllowedWidgetTakesInput) {
    QWidget window;
    auto* cancel = new QPushButton("Abbrechen", &window);
    auto* other = new QPushButton("Hinzufügen", &window);
    other->move(0, 40);
    window.show();
    int cancels = 0, others = 0, posted = 0, nested = 0;
    QObject::connect(cancel, &QPushButton::clicked, [&] { ++cancels; });
    QObject::connect(other, &QPushButton::clicked, [&] {
        ++others;
        ProcessBatchEvents({});
    });
    QApplication::processEvents();
    PostClick(cancel);
    PostClick(other);
    QTimer::singleShot(0, [&] {
        ++posted;
        EXPECT_TRUE(InBatchEvents());
        // A handler reached from the batch's events does not run them again.
        ProcessBatchEvents([&](const QWidget*) {
            ++nested;
            return true;
        });
    });
    ProcessBatchEvents([&](const QWidget* target) { return target == cancel; });
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(others, 0);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(nested, 0);
    EXPECT_FALSE(InBatchEvents());
    // A shortcut of the window does not fire either (the focus is not on Cancel).
    cancel->setFocusPolicy(Qt::NoFocus);
    other->setFocus();
    QApplication::processEvents();
    ASSERT_NE(QApplication::focusWidget(), cancel);
    QAction save(&window);
    int saves = 0;
    QObject::connect(&save, &QAction::triggered, [&] { ++saves; });
    QApplication::postEvent(&save, new QShortcutEvent(QKeySequence("Ctrl+S"), 0, false));
    ProcessBatchEvents([&](const QWidget* target) { return target == cancel; });
    EXPECT_EQ(saves, 0);
    // Outside a batch both buttons work as ever.
    PostClick(other);
    QApplication::processEvents();
    EXPECT_EQ(others, 1);
}

}  // namespace
