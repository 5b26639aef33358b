// The design reader on arbitrary "Design.dat" files: the styles are read into
// the registry as the resource manager reads a design, then a control of each
// style's class takes each style and is painted, in its states, at an ordinary
// and at a tiny size; the design check reads the file too. Besides the
// sanitizers' findings, a run fails when reading raises anything but the
// design's own errors.
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVDesign.h"
#include "ui/XVDesignCheck.h"
#include "ui/XVImage.h"
#include "ui/XVStdCtrls.h"
#include "ui/XVStyles.h"
#include "ui/XVTable.h"
#include "tests/fuzz/WidgetFuzzSupport.h"

#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <typeinfo>

using namespace fuzzsupport;

namespace {

// A control of the style class wearing the style; nothing for a class that no
// control of this library wears.
std::unique_ptr<QWidget> Control(const std::string& type, const std::string& style) {
    if (type == "button") {
        auto c = std::make_unique<TXVButton>();
        c->SetStyle(style);
        c->SetCaption("Weiter");
        return c;
    }
    if (type == "label") {
        auto c = std::make_unique<TXVLabel>();
        c->SetStyle(style);
        c->SetCaption("Zeile eins\nZeile zwei");
        return c;
    }
    if (type == "panel") {
        auto c = std::make_unique<TXVPanel>();
        c->SetStyle(style);
        c->SetFillCenter(true);
        return c;
    }
    if (type == "table") {
        auto c = std::make_unique<TXVTable>();
        c->SetStyle(style);
        return c;
    }
    if (type == "splitter") {
        auto c = std::make_unique<TXVSplitter>();
        c->SetStyle(style);
        return c;
    }
    if (type == "progress") {
        auto c = std::make_unique<TXVGauge>();
        c->SetStyle(style);
        c->SetProgress(40);
        return c;
    }
    if (type == "list_box") {
        auto c = std::make_unique<TXVListBox>();
        c->addItems({"eins", "zwei"});
        c->SetXVStyle(style);
        return c;
    }
    if (type == "html_viewer") {
        auto c = std::make_unique<TXVHtmlViewer>();
        c->SetStyle(style);
        c->LoadFromString("<p>Text <b>fett</b></p>");
        return c;
    }
    if (type == "combo_box") {
        auto c = std::make_unique<TXVComboBox>();
        c->addItem("eins");
        c->SetStyle(style);
        return c;
    }
    if (type == "check_box") {
        auto c = std::make_unique<TXVCheckBox>();
        c->setText("Ja");
        c->SetStyle(style);
        return c;
    }
    if (type == "radio_button") {
        auto c = std::make_unique<TXVRadioButton>();
        c->setText("Ja");
        c->SetStyle(style);
        return c;
    }
    if (type == "edit") {
        auto c = std::make_unique<TXVEdit>();
        c->setText("Text");
        c->SetStyle(style);
        return c;
    }
    if (type == "memo") {
        auto c = std::make_unique<TXVMemo>();
        c->setPlainText("Text");
        c->SetStyle(style);
        return c;
    }
    return nullptr;
}

void Paint(QWidget& control) {
    for (const QSize size : {QSize(160, 48), QSize(2, 2)}) {
        control.resize(size);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        control.render(&image);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartWidgets(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ClearAllStyles();
    ResetButtonStateIDs();
    try {
        LoadDesignText(text, "Design.dat", "fuzz");
    } catch (const Exception&) {
        // a prompt answered No raises; ours answer Yes, but a style may refuse on its own
    } catch (const std::exception& e) {
        Fail(std::string("the design raised ") + typeid(e).name(), e.what());
    }
    int painted = 0;
    for (const std::string& type : StyleClassNames()) {
        const TStyleNameList* styles = StylesOfClass(type);
        if (!styles) continue;
        std::vector<std::string> names;
        for (const auto& [name, style] : *styles) names.push_back(name);
        for (const std::string& name : names) {
            if (++painted > 40) break;
            std::unique_ptr<QWidget> control;
            try {
                control = Control(type, name);
            } catch (const Exception&) {
                continue;
            }
            if (!control) continue;
            Paint(*control);
            if (auto* button = dynamic_cast<TXVButton*>(control.get())) {
                button->SetDown(true);
                Paint(*button);
                button->setEnabled(false);
                Paint(*button);
            }
        }
    }
    SettleEvents();

    // The design check reads the same file from the disk.
    const fs::path file = Scratch() / "Design.dat";
    WriteBytes(file, data, size);
    try {
        CheckDesignFile(file, {SourceData() / "Resources"});
    } catch (const Exception&) {
    }
    // The check puts the prompt's default back (a message box): the run's prompt again.
    SetStylePromptHandler([](const std::string&) { return TPromptAnswer::Yes; });
    ClearAllStyles();
    ResetButtonStateIDs();
    return 0;
}
