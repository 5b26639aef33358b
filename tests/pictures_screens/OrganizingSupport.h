/*
 * Builds picture folders and drives the organising screen on them for the tests. A test first
 * writes its files with Photo or HolidayFolder, then calls Open, which makes the frame, fetches
 * the controller and waits for the pictures and the keyword counts. The helpers for the filter
 * box, the selection and the keyword rows work through the frame and the controller, so they need
 * Open to have run. Texts of message boxes and progress notices are collected in the fixture for
 * the test to compare.
 */
#pragma once
// The organising screen on a folder of small JPEGs with keywords, through the
// program's image server, with the controller's outside calls recorded.
#include "pictures/ImageUtils.h"
#include "pictures/imageserver/ImageServer.h"
#include "pictures/screens/CtxOrganizing.h"
#include "pictures/screens/FrameOrganizing.h"
#include "pictures/views/ImageInfo.h"
#include "pictures/views/XVImageView.h"
#include "platform/messages/Messages.h"
#include "tests/common/EventWaits.h"
#include "tests/common/TestSupport.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace organizing_test {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using testsupport::PumpUntil;

// Writes a 160 x 120 JPEG with a yellow 80 x 60 field in its middle, leaving 40 pixels at the
// sides and 30 above and below. It returns void because ASSERT_TRUE can't be used in a function
// that returns a value.
inline void Photo(const fs::path& file, QColor colour, const Lines& keywords) {
    QImage image(160, 120, QImage::Format_RGB888);
    QPainter p(&image);
    p.fillRect(image.rect(), colour);
    p.fillRect(40, 30, 80, 60, QColor(240, 220, 80));
    // Painting has to end before the image is saved.
    p.end();
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "JPG", 90));
    // With no keywords the file stays as QImage wrote it; WriteKeywords isn't called with an empty
    // list.
    if (!keywords.empty()) {
        TStringList list;
        for (const std::string& k : keywords)
            list.Add(k);
        TImageUtils::WriteKeywords(file.string(), list);
    }
}

struct TMessage {
    std::string Text;
    uint8_t Kind = 0;
};

class OrganizingTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreeCtxOrganizing();
        folder = testsupport::SandboxFolder() / "Bilder";
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The frame is destroyed before the controller and the image server it uses.
        frame.reset();
        FreeCtxOrganizing();
        FreeImageServer();
    }

    // The sample folder: three pictures tagged Urlaub, one Urlaub and Meer, two without.
    void HolidayFolder() {
        Photo(folder / "A.jpg", QColor(60, 110, 180), {"Urlaub"});
        Photo(folder / "B.jpg", QColor(40, 140, 60), {"Urlaub"});
        Photo(folder / "C.jpg", QColor(170, 60, 50), {"Urlaub"});
        Photo(folder / "D.jpg", QColor(90, 90, 90), {"Urlaub", "Meer"});
        Photo(folder / "E.jpg", QColor(20, 20, 120), {});
        Photo(folder / "F.jpg", QColor(120, 20, 120), {});
    }

    // expected is the number of pictures the view must reach, 6 for HolidayFolder.
    void Open(int expected) {
        frame = std::make_unique<TFrameOrganizing>();
        frame->resize(1000, 640);
        frame->show();
        ctx = GetCtxOrganizing();
        // The hooks are set before the folder is shown, so what loading reports is recorded too.
        // They capture this; TearDown frees the controller while the fixture still exists.
        ctx->Hooks.MessageBox = [this](const std::string& text, const std::string&, uint8_t kind,
                                       const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t) {
            messages.push_back({text, kind});
            return answer;
        };
        ctx->Hooks.Notify = [this](uint8_t code, float fraction, TCancelHandler) {
            notices.emplace_back(code, fraction);
        };
        frame->Open(48, {});
        frame->ShowFolder(folder.string());
        // The view can be full before the keywords are counted, and the filter texts carry those
        // counts, so both are awaited.
        ASSERT_TRUE(PumpUntil([&] { return View().Count() == expected && !ctx->KeywordCounts.empty(); }));
    }

    TXVImageView& View() { return *frame->ImageViewer; }

    std::vector<std::string> FilterTexts() const {
        std::vector<std::string> texts;
        for (int i = 0; i < frame->KeywordFilterBox->count(); ++i)
            texts.push_back(frame->KeywordFilterBox->item(i)->text().toStdString());
        return texts;
    }
    std::vector<bool> FilterChecks() const {
        std::vector<bool> checks;
        for (int i = 0; i < frame->KeywordFilterBox->count(); ++i)
            checks.push_back(frame->KeywordFilterBox->item(i)->checkState() == Qt::Checked);
        return checks;
    }
    // Finds the entry whose text starts with the keyword and " (". For "Meer" this matches "Meer
    // (1)" but not "Meerblick (2)". Gives -1 when there is none.
    int FilterIndex(const std::string& prefix) const {
        for (int i = 0; i < frame->KeywordFilterBox->count(); ++i)
            if (frame->KeywordFilterBox->item(i)->text().toStdString().rfind(prefix + " (", 0) == 0)
                return i;
        return -1;
    }
    // Ticks the entry through its item, which makes the list report the change as it does for a
    // click.
    void SetChecked(const std::string& prefix, bool on) {
        const int i = FilterIndex(prefix);
        ASSERT_GE(i, 0) << prefix;
        frame->KeywordFilterBox->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    // Selects the shown pictures with these file names (without folder).
    void Select(const std::vector<std::string>& names) {
        // Starts from an empty selection, so the names given replace what was selected. A name
        // that isn't in the view is passed over without a failure.
        View().ClearSelection();
        View().Selection().BeginUpdate();
        for (int i = 0; i < View().Count(); ++i) {
            TImageInfo* item = View().Items()[i];
            for (const std::string& name : names)
                if (fs::path(item->FileName()).filename() == name)
                    View().Selection().Add(item);
        }
        View().Selection().EndUpdate();
        ctx->UpdateKeywordActions();
    }
    // Sorted by name, so tests can compare without depending on the view's order.
    std::vector<std::string> Shown() {
        std::vector<std::string> names;
        for (const std::string& file : View().GetFileNames(true))
            names.push_back(fs::path(file).filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The keyword row showing the keyword; -1 when none is shown.
    int Row(const std::string& keyword) const {
        // A row can stay in KeywordRows while hidden, with an old caption, so visibility is tested
        // before the text. isVisibleTo asks about the label within the frame, whether or not the
        // frame itself is on the screen.
        for (size_t j = 0; j < ctx->KeywordRows.size(); ++j)
            if (ctx->KeywordRows[j].KeywordLabel->isVisibleTo(frame.get()) &&
                ctx->KeywordRows[j].KeywordLabel->Caption() == keyword)
                return int(j);
        return -1;
    }
    int VisibleRows() const {
        int n = 0;
        for (const TKeywordRow& row : ctx->KeywordRows)
            n += row.KeywordLabel->isVisibleTo(frame.get()) ? 1 : 0;
        return n;
    }
    static Lines FileKeywords(const fs::path& file);

    fs::path folder;
    std::unique_ptr<TFrameOrganizing> frame;
    // Null until Open; not owned here, and invalid after FreeCtxOrganizing.
    TCtxOrganizing* ctx = nullptr;
    std::vector<TMessage> messages;
    std::vector<std::pair<uint8_t, float>> notices;
    // What the message box hook returns. Change it before the action that asks.
    int answer = 1;
};

}  // namespace organizing_test
