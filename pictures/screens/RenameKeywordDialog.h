#pragma once
// The dialog that asks for a keyword's new text ("Keyword umbenennen"); OK is
// enabled only while the edit holds text.
#include "ui/XVStdCtrls.h"

#include <QDialog>

#include <string>

class TXVButton;
class TXVLabel;

class TRenameKeywordDialog : public QDialog {
public:
    explicit TRenameKeywordDialog(QWidget* parent = nullptr);

    void SetKeyword(const std::string& keyword);
    std::string Keyword() const;

    TXVLabel* InstructionLabel = nullptr;
    TXVLabel* PromptLabel = nullptr;
    TXVEdit* KeywordEdit = nullptr;
    TXVButton* OKButton = nullptr;
    TXVButton* CancelButton = nullptr;

private:
    void UpdateOK();
};
