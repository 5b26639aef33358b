#pragma once
// What the picture editor's windows need of the program above them: every modal
// window goes through the program's modal-window stack, every form is linked to
// the program's resources, and the help button opens the program's help. The
// program sets these before it opens the editor; without them the windows run
// on their own (tests, tools).
#include <functional>

class QDialog;
class QWidget;

struct TPictureEditorHost {
    std::function<int(QDialog* dialog)> ShowModal;  // the modal result
    std::function<void(QWidget* form)> LinkForm;    // right after the form's controls are made
    std::function<void()> ShowHelp;                 // help topic 4, the editor's page
};

TPictureEditorHost& PictureEditorHost();

// Through the host, else QDialog::exec.
int ShowEditorModal(QDialog* dialog);
// The form's link to the resources (the design's standard font), then its form
// configuration from "Forms.dat" under className (place and size, bounds mode 1).
void ApplyEditorForm(QWidget* form, const char* className);
