// The form configuration reader on arbitrary "Forms.dat" files: the file is
// read, written as the form designer writes it and read again, and every form
// it names is made (with a control of each name it configures) and takes its
// configuration as a form does right after it is created, then is painted.
// Besides the sanitizers' findings, a run fails when what the writer wrote of a
// configuration does not read back as the same configuration, or when reading
// raises anything but the reader's own errors.
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "tests/fuzz/WidgetFuzzSupport.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <typeinfo>

using namespace fuzzsupport;

namespace {

bool Read(const std::string& text) {
    try {
        ReadFormsConfigText(text);
        return true;
    } catch (const Exception&) {
        return false;
    } catch (const platform::Error&) {
        return false;
    } catch (const std::exception& e) {
        Fail(std::string("the form configuration raised ") + typeid(e).name(), e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartWidgets(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Read(std::string(reinterpret_cast<const char*>(data), size))) {
        if (!FormConfigs().empty()) Fail("a refused configuration left forms");
        return 0;
    }
    // The writer's text of what was read reads back as the same configuration. The
    // writer mends names that are no UTF-8 (and forms are written in the order of
    // their names): from its second text on the text stays.
    const std::string first = FormsConfigText();
    if (!Read(first)) Fail("a written configuration does not read back", first);
    const std::string written = FormsConfigText();
    if (!Read(written)) Fail("a written configuration does not read back", written);
    const std::string again = FormsConfigText();
    if (again != written) Fail("a written configuration reads back otherwise", Difference(written, again));

    // The forms it names, each with the controls it configures.
    std::vector<std::pair<std::string, std::vector<std::string>>> forms;
    for (const auto& [name, config] : FormConfigs()) {
        std::vector<std::string> controls;
        for (const auto& entry : config->Controls) controls.push_back(entry->Name);
        forms.emplace_back(name, std::move(controls));
        if (forms.size() == 6) break;
    }
    for (const auto& [name, controls] : forms) {
        auto form = std::make_unique<TXVPanel>();
        form->setObjectName("Form");
        SetFormClassName(form.get(), name);
        form->resize(400, 300);
        QWidget* parent = form.get();
        int kind = 0;
        for (const std::string& control : controls) {
            QWidget* made = nullptr;
            switch (kind++ % 4) {
                case 0: made = new TXVPanel(parent); break;
                case 1: made = new TXVButton(parent); break;
                case 2: made = new TXVLabel(parent); break;
                default: made = new TXVImage(parent); break;
            }
            made->setObjectName(QString::fromStdString(control));
            made->setGeometry(10, 10, 50, 20);
            // Panels hold the next controls, as forms nest their panels.
            if (dynamic_cast<TXVPanel*>(made) && kind < 8) parent = made;
            if (kind > 40) break;
        }
        try {
            TFormConfig::ApplyFormConfig(form.get(), 1);
            if (TFormConfig* config = GetFormConfig(form.get())) {
                SetFormInitialBounds(*config, form.get());
                StoreFormBounds(*config, form.get());
            }
        } catch (const Exception&) {
        }
        QImage image(320, 240, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        form->render(&image, QPoint(), QRegion(0, 0, 320, 240));
    }
    SettleEvents();
    ClearFormConfigs();
    return 0;
}
