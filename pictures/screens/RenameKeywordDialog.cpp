/*
 * Builds a small fixed-size dialog in code and returns the text typed into it. The caller sets the
 * old keyword, runs the dialog and reads Keyword after it was accepted. Each text change goes
 * through UpdateOK, and the trimmed text is what counts throughout.
 */
#include "pictures/screens/RenameKeywordDialog.h"

#include "app/Application.h"
#include "core/ResStrings.h"
#include "pictures/editor/EditorControls.h"
#include "ui/XVForms.h"
#include "ui/XVLayout.h"

#include <QGuiApplication>
#include <QScreen>

using namespace editorforms;

TRenameKeywordDialog::TRenameKeywordDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("RenameKeywordDialog");
    SetFormClassName(this, "TRenameKeywordDialog");
    setWindowTitle(QString::fromStdString(ResString(311780, "Keyword umbenennen")));
    setFixedSize(380, 150);
    TXVPanel* box = Panel(this, "ContentPanel", "ContentBox", rect());
    InstructionLabel = Label(box, "InstructionLabel",
                             ResString(311781, "Bitte geben Sie den neuen Text für das Keyword ein:"),
                             QRect(12, 12, 356, 20));
    PromptLabel = Label(box, "PromptLabel", ResString(311782, "Keyword:"), QRect(12, 48, 70, 20));
    KeywordEdit = new TXVEdit(box);
    KeywordEdit->setObjectName("KeywordEdit");
    SetControlBounds(KeywordEdit, QRect(86, 44, 282, 26));
    OKButton = Button(box, "OKButton", "OK", "ok", QPoint(164, 100), 96);
    OKButton->SetDefault(true);
    // Tests the text itself as well, so accept never runs with an edit that is empty or holds only
    // blanks.
    OKButton->OnClick = [this](TXVButton*) {
        if (!KeywordEdit->text().trimmed().isEmpty())
            accept();
    };
    CancelButton = Button(box, "CancelButton", ResString(311783, "Abbrechen"), "ok", QPoint(268, 100), 100);
    CancelButton->SetCancel(true);
    CancelButton->OnClick = [this](TXVButton*) { reject(); };
    QObject::connect(KeywordEdit, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
    // Return goes through the button's Click and so meets the same test as a mouse click.
    QObject::connect(KeywordEdit, &QLineEdit::returnPressed, this, [this] {
        if (OKButton->isEnabled())
            OKButton->Click();
    });
    LinkToResources(this);
    TFormConfig::ApplyFormConfig(this, 1);
    // Centred on the screen.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    // The edit starts empty without a textChanged signal, so the button's first state has to be
    // set by hand.
    UpdateOK();
}

// The whole text is selected so that typing replaces the old keyword.
void TRenameKeywordDialog::SetKeyword(const std::string& keyword) {
    KeywordEdit->setText(QString::fromStdString(keyword));
    KeywordEdit->selectAll();
}

// Blanks at both ends are dropped: "  Urlaub " comes back as "Urlaub".
std::string TRenameKeywordDialog::Keyword() const { return KeywordEdit->text().trimmed().toStdString(); }

void TRenameKeywordDialog::UpdateOK() { OKButton->setEnabled(!KeywordEdit->text().trimmed().isEmpty()); }
