/*
 * Builds a fixed-size modal-style form, keeps its input fields in step with the chosen control
 * type, and refuses to close with OK until the name is usable. It creates no control itself: the
 * entries stay in the edit fields and the type in ItemIndex(). A type change, by click or by
 * SetItemIndex, ends in RadioGroup1Click, which enables the matching field. The buttons go through
 * done(), which asks FormCloseQuery before the base class may close the dialog.
 */
#include "ui/designer/XVCDialog.h"

#include "core/StringUtils.h"
#include "ui/XVTypes.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

TCreateXVCDialog::TCreateXVCDialog(QWidget* owner, QWidget* parentControl, QWidget* nameScope)
    : QDialog(owner), parentControl_(parentControl), nameScope_(nameScope) {
    setObjectName("CreateXVCDialog");
    setWindowTitle(QString::fromUtf8("Neues Control definieren"));
    setFixedSize(432, 233);
    ShowMessage = [](const std::string& text) { ShowPlainMessage(text); };

    auto label = [this](const char* text, int x, int y) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    label("für Parent-Element:", 16, 16);
    Label2 = label("", 176, 16);
    Label2->setObjectName("Label2");
    label("Name des neuen Controls:", 16, 44);
    label("Resource-ID:", 16, 136);
    label("Text:", 16, 166);

    auto edit = [this](const char* name, int y) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setGeometry(176, y, 240, 22);
        return e;
    };
    EditName = edit("EditName", 40);
    EditResId = edit("EditResId", 132);
    EditText = edit("EditText", 162);

    RadioGroup1 = new QGroupBox(QString::fromUtf8("Typ des neuen Controls"), this);
    RadioGroup1->setObjectName("RadioGroup1");
    RadioGroup1->setGeometry(16, 70, 400, 52);
    auto* columns = new QHBoxLayout(RadioGroup1);
    LabelItem = new QRadioButton("Label", RadioGroup1);
    ImageItem = new QRadioButton("Image", RadioGroup1);
    columns->addWidget(LabelItem);
    columns->addWidget(ImageItem);
    items_ = new QButtonGroup(this);
    // These ids are what ItemIndex() returns and what RadioGroup1Click compares with, so they must
    // change together.
    items_->addButton(LabelItem, 0);
    items_->addButton(ImageItem, 1);
    LabelItem->setChecked(true);
    // idClicked fires for user clicks but not for setChecked, so code that changes the selection
    // has to call RadioGroup1Click itself.
    connect(items_, &QButtonGroup::idClicked, this, [this](int) { RadioGroup1Click(); });

    OkButton = new QPushButton("Ok", this);
    OkButton->setObjectName("OkButton");
    OkButton->setGeometry(232, 198, 88, 26);
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    CancelButton = new QPushButton("Abbrechen", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setGeometry(328, 198, 88, 26);
    connect(CancelButton, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    // Has to come after the edits and the button group exist, because it reads the checked id and
    // enables or disables the fields.
    FormCreate();
    EditName->setFocus();
}

int TCreateXVCDialog::ItemIndex() const { return items_->checkedId(); }

void TCreateXVCDialog::SetItemIndex(int index) {
    // An index without a button, such as 2, leaves the selection as it was.
    if (QAbstractButton* button = items_->button(index))
        button->setChecked(true);
    RadioGroup1Click();
}

void TCreateXVCDialog::FormCreate() {
    Label2->setText(parentControl_ ? parentControl_->objectName() : QString());
    // The label was sized for an empty text when it was created, so without this the name would be
    // cut off.
    Label2->adjustSize();
    RadioGroup1Click();
}

// With id 1, EditResId is enabled and EditText disabled; with id 0 it is the reverse. A disabled
// field keeps its text.
void TCreateXVCDialog::RadioGroup1Click() {
    EditResId->setEnabled(ItemIndex() == 1);
    EditText->setEnabled(ItemIndex() == 0);
}

bool TCreateXVCDialog::FormCloseQuery(int result) {
    if (result != QDialog::Accepted)
        return true;
    // Trimming makes a name of only spaces count as empty.
    const std::string name = EditName->text().trimmed().toStdString();
    if (name.empty()) {
        ShowMessage("Es muss ein Name angegeben werden.");
        return false;
    }
    // findChildren searches recursively, so names of nested widgets count as taken too, but not
    // that of nameScope_ itself. A null scope skips the check.
    if (nameScope_)
        for (const QWidget* child : nameScope_->findChildren<QWidget*>())
            if (SameText(child->objectName().toStdString(), name)) {
                ShowMessage("Der Name ist schon vergeben.");
                return false;
            }
    return true;
}

// QDialog's reject(), which Escape triggers, also ends here. When the query refuses, the base call
// is skipped and the dialog stays open with its entries intact.
void TCreateXVCDialog::done(int result) {
    if (FormCloseQuery(result))
        QDialog::done(result);
}
