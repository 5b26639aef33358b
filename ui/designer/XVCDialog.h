#pragma once
// The form designer's dialog that asks for a new control: its name, its type
// (a label with a text or an image with a resource ID) and what it shows.
#include <QDialog>

#include <functional>
#include <string>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TCreateXVCDialog : public QDialog {
public:
    // parentControl becomes the parent of the new control; its name must be
    // new among the controls of nameScope (the frame that will own it).
    TCreateXVCDialog(QWidget* owner, QWidget* parentControl, QWidget* nameScope);

    // 0 "Label", 1 "Image".
    int ItemIndex() const;
    void SetItemIndex(int index);

    // Closing with OK needs a new name; closing otherwise is always allowed.
    void done(int result) override;

    QLabel* Label2;
    QLineEdit* EditName;
    QLineEdit* EditResId;
    QLineEdit* EditText;
    QGroupBox* RadioGroup1;
    QRadioButton* LabelItem;
    QRadioButton* ImageItem;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    // Where the refusals go (the skinned controls' plain message unless replaced).
    std::function<void(const std::string& text)> ShowMessage;

private:
    void FormCreate();
    void RadioGroup1Click();
    bool FormCloseQuery(int result);

    QWidget* parentControl_;
    QWidget* nameScope_;
    QButtonGroup* items_;
};
