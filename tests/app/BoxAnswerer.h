#pragma once
// The program's windows that wait for a person, answered as a person answers them: a box
// is read (its text kept) and closed with its first button, any other modal window (the
// tour) closed.
#include "app/windows/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QTextBrowser>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace apptest {

inline std::unique_ptr<QTimer> StartBoxAnswerer(std::vector<std::string>& boxes) {
    auto answerer = std::make_unique<QTimer>();
    QObject::connect(answerer.get(), &QTimer::timeout, [&boxes] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            if (auto* box = dynamic_cast<TFormInfoBox*>(widget)) {
                if (auto* view = box->findChild<QTextBrowser*>())
                    boxes.push_back(view->toPlainText().toStdString());
                box->done(1);
                return;
            }
            if (auto* modal = dynamic_cast<QDialog*>(widget); modal && modal->isModal()) {
                modal->reject();
                return;
            }
        }
    });
    answerer->start(10);
    return answerer;
}

}  // namespace apptest
