/*
 * Keeps the single host object and asks its hooks at each call, falling back to QDialog::exec or
 * an own TXVResLink where a hook is empty.
 */
#include "pictures/editor/EditorHost.h"

#include "ui/XVForms.h"

#include <QDialog>

TPictureEditorHost& PictureEditorHost() {
    static TPictureEditorHost host;
    return host;
}

int ShowEditorModal(QDialog* dialog) {
    if (!dialog)
        return 0;
    // Read anew each time, so a hook set later still takes effect.
    if (const auto& show = PictureEditorHost().ShowModal)
        return show(dialog);
    return dialog->exec();
}

void ApplyEditorForm(QWidget* form, const char* className) {
    SetFormClassName(form, className);
    if (const auto& link = PictureEditorHost().LinkForm)
        link(form);
    else
        new TXVResLink(form);
    TFormConfig::ApplyFormConfig(form, 1);
}
