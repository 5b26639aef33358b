#pragma once
// Gives the small photo-book wizard the application object's services: the
// cart prices, the shared folder tree, prices, the registry, the form
// configuration and the modal-form stack.
void InstallWizardServices();
