/*
 * Turns an index text into topic rows and page lookups and puts the chosen page into an HTML view.
 * A context number, a page name, a topic row or a clicked page link is resolved to an entry of
 * links_, whose page LoadPage reads and shows. links_ runs parallel to the index lines and topics_
 * to the list rows; ListIndex joins the two. The row painter and the view's resource loading call
 * back into the one shared controller. Initialize has to come first, since without a viewer
 * LoadPage returns at once.
 */
#include "app/screens/BaseHelp.h"

#include "app/AppUtils.h"
#include "app/screens/XNFHTMLViewer.h"
#include "core/AppInfo.h"
#include "core/DebugUtils.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "platform/graphics/Color.h"
#include "ui/XVPicture.h"
#include "ui/XVResource.h"
#include "ui/XVTable.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <regex>

using platform::graphics::ColorFromValue;

namespace {

constexpr int kRowHeight = 18;

// Cuts blanks, tabs and other control characters. The unsigned cast matters: as negative chars,
// UTF-8 bytes above 127 would count as blanks and be cut too.
std::string Trim(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return text.substr(b, e - b);
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Paints the topic rows through the help controller, 18 pixels each.
class TTopicPainter : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        try {
            // Saved and restored so that the font and pens of one row do not carry over to the
            // next.
            painter->save();
            painter->setFont(option.font);
            GetBaseHelp().DrawTopic(*painter, option.rect, index.row(), index.data().toString().toStdString(),
                                    option.state.testFlag(QStyle::State_Selected),
                                    option.state.testFlag(QStyle::State_HasFocus));
            painter->restore();
        } catch (const std::exception& e) {
            TUVOError error;
            ExceptionToError(e, "FrmHelp.TBaseHelp.DrawTopic", error);
        }
    }
    // The fixed height keeps the rows alike, which setUniformItemSizes in Initialize relies on.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight);
    }
};

}  // namespace

// ---------------------------------------------------------------- THelpBrowser

THelpBrowser::THelpBrowser(QWidget* parent) : TXVHtmlViewer(parent) {}

QVariant THelpBrowser::loadResource(int type, const QUrl& name) {
    return GetBaseHelp().ResourceRequest(type, name.path().toStdString());
}

// ---------------------------------------------------------------- TBaseHelp

TBaseHelp& GetBaseHelp() {
    // Lives until the program ends, longer than the widgets it serves; its QPointers become null
    // when those are destroyed.
    static TBaseHelp help;
    return help;
}

// "faq" gives "Help/faq.htm", while "faq.html" already holds ".htm" and gives "Help/faq.html".
std::string TBaseHelp::PageFileOf(const std::string& name) {
    std::string file = "Help/" + name;
    if (file.find(".htm") == std::string::npos)
        file += ".htm";
    return file;
}

std::string TBaseHelp::VersionText(const std::string& fileVersion, const std::string& productVersion) {
    static const std::regex pattern(R"(^(.*)\.(.*)\.(.*)\.(.*)$)");
    std::smatch parts;
    int32_t major = 0, minor = 0, release = 0;
    if (!std::regex_match(fileVersion, parts, pattern) || !TryStrToInt(parts[1].str(), major) ||
        !TryStrToInt(parts[2].str(), minor) || !TryStrToInt(parts[3].str(), release))
        return productVersion;
    // Three 32-bit numbers of at most 11 characters and two dots fit with room to spare.
    char text[48];
    std::snprintf(text, sizeof text, "%d.%.2d.%.4d", major, minor, release);
    return text;
}

// Each line adds exactly one link, an empty one for a blank or unreadable line, so links_[n]
// belongs to line n + 1. Old entries are dropped first, even when the text is empty.
void TBaseHelp::ReadIndex(const std::string& text) {
    links_.clear();
    topics_.clear();
    std::vector<std::string> lines;
    size_t start = 0;
    // With <= an empty text still yields one empty line, and so one empty link. After the last
    // line start is size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    // A last line break ends the last line; it starts no line of its own.
    if (!lines.empty() && lines.back().empty() && !text.empty() && text.back() == '\n')
        lines.pop_back();
    // The page file of each topic row, in step with topics_.
    std::vector<std::string> rowFiles;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        THelpLink link;
        if (Trim(line).empty()) {
            links_.push_back(link);
            continue;
        }
        int32_t context = 0;
        // Trimming lets a one-digit number be padded with a blank: " 5" is context 5.
        if (!TryStrToInt(Trim(line.substr(0, 2)), context)) {
            WriteReport("Help/index.txt, line " + std::to_string(n + 1) + ": the context number \"" +
                        line.substr(0, 2) + "\" is no number; the line is left out");
            links_.push_back(link);
            continue;
        }
        const std::string rest = Trim(line.size() > 2 ? line.substr(2) : std::string());
        const size_t blank = rest.find(' ');
        const std::string name = blank == std::string::npos ? std::string() : rest.substr(0, blank);
        const std::string title = blank == std::string::npos ? rest : Trim(rest.substr(blank + 1));
        link.ContextId = context;
        link.PageFile = PageFileOf(name);
        auto row = std::find(rowFiles.begin(), rowFiles.end(), link.PageFile);
        // Lines that name the same page share a row, and the first title stays. "10faq Questions"
        // and "12faq More" both get ListIndex 0, and topics_ holds only "Questions".
        if (row == rowFiles.end()) {
            link.ListIndex = int32_t(rowFiles.size());
            rowFiles.push_back(link.PageFile);
            topics_.push_back(title);
        } else {
            link.ListIndex = int32_t(row - rowFiles.begin());
        }
        links_.push_back(link);
    }
}

void TBaseHelp::Initialize(TXVListBox* listBox, THelpBrowser* viewer) {
    list_ = listBox;
    viewer_ = viewer;
    std::string index;
    try {
        index = DecodeHTMLText(ResourceManager().GetResourceStream("Help/index.txt"));
    } catch (const std::exception& e) {
        WriteReport(std::string("Help/index.txt: ") + e.what() + "; the help has no topics");
    }
    ReadIndex(index);
    if (list_) {
        // Clearing and filling can move the current row; the flag keeps a connection made by an
        // earlier call from loading pages meanwhile.
        selecting_ = true;
        list_->clear();
        for (const std::string& title : topics_)
            list_->addItem(QString::fromStdString(title));
        selecting_ = false;
        // The view does not take ownership of a delegate, so the list is made its parent and
        // deletes it.
        list_->setItemDelegate(new TTopicPainter(list_));
        list_->setUniformItemSizes(true);
        // A page loads when the row changes, never while the list paints.
        QObject::connect(list_, &QListWidget::currentRowChanged, list_, [this](int row) {
            if (!selecting_ && row >= 0)
                ShowRow(row);
        });
    }
    if (viewer_)
        viewer_->OnLinkClicked = [this](const std::string& url) { LinkClick(url); };
    // Comes last, when index, list and links are ready. It does not touch context_, which stays -1
    // until SetContext.
    ShowContext(0);
}

// A negative number is only stored; the page shown stays.
void TBaseHelp::SetContext(int32_t id) {
    context_ = id;
    if (id >= 0)
        ShowContext(id);
}

const THelpLink* TBaseHelp::FirstEntry() const {
    // An empty line has no page: it is no answer to a lookup.
    for (const THelpLink& link : links_)
        if (!link.PageFile.empty())
            return &link;
    return nullptr;
}

// The first matching line wins. With contexts 10 and 20 in the index, 30 gives the entry of the
// first page; null comes back only when the index has no page.
const THelpLink* TBaseHelp::EntryOfContext(int32_t id) const {
    for (const THelpLink& link : links_)
        if (!link.PageFile.empty() && link.ContextId == id)
            return &link;
    return FirstEntry();
}

// Callers load the page themselves, so the flag stops the row change from loading it a second time
// through ShowRow.
void TBaseHelp::Select(int row) {
    if (!list_ || row < 0 || row >= list_->count())
        return;
    selecting_ = true;
    list_->setCurrentRow(row);
    selecting_ = false;
}

void TBaseHelp::ShowContext(int32_t id) {
    const THelpLink* link = EntryOfContext(id);
    if (!link) {
        LoadPage({});
        return;
    }
    Select(link->ListIndex);
    LoadPage(link->PageFile);
}

// LinkClick hands over names without extension, so "faq.html" arrives as "faq" and the first pass
// looks for "Help/faq.htm". Only when that fails are the extensions ignored, so an exact ".htm"
// entry goes before a ".html" one.
void TBaseHelp::ShowPage(const std::string& name) {
    const std::string file = PageFileOf(name);
    const THelpLink* found = nullptr;
    for (const THelpLink& link : links_)
        if (!link.PageFile.empty() && link.PageFile == file) {
            found = &link;
            break;
        }
    if (!found) {
        // A link names a page without its extension: "faq" is also "Help/faq.html".
        for (const THelpLink& link : links_) {
            const size_t dot = link.PageFile.rfind('.');
            if (!link.PageFile.empty() && dot != std::string::npos && link.PageFile.substr(0, dot) == "Help/" + name) {
                found = &link;
                break;
            }
        }
    }
    if (!found)
        found = FirstEntry();
    if (!found) {
        LoadPage({});
        return;
    }
    Select(found->ListIndex);
    LoadPage(found->PageFile);
}

// Called for a row the list has already moved to, so nothing is selected here. Links sharing a row
// have the same page, which makes the first one enough.
void TBaseHelp::ShowRow(int row) {
    const THelpLink* found = nullptr;
    for (const THelpLink& link : links_)
        if (!link.PageFile.empty() && link.ListIndex == row) {
            found = &link;
            break;
        }
    if (!found)
        found = FirstEntry();
    LoadPage(found ? found->PageFile : std::string());
}

void TBaseHelp::LinkClick(const std::string& url) {
    try {
        // The copy serves the test only; OpenURL gets the address with its own case.
        const std::string upper = Upper(url);
        if (upper.find("MAILTO:") != std::string::npos || upper.find("HTTP:") != std::string::npos ||
            upper.find("HTTPS:") != std::string::npos) {
            OpenURL(url);
            return;
        }
        std::string target = url;
        std::string anchor;
        // The anchor is cut off first, so that dots or slashes in it cannot disturb the steps
        // below: "sub/faq.html#a.b" becomes the anchor "a.b" and the page "faq".
        if (const size_t hash = target.find('#'); hash != std::string::npos) {
            anchor = target.substr(hash + 1);
            target = target.substr(0, hash);
        }
        // A bare "#name" scrolls within the page shown, without loading it again.
        if (target.empty()) {
            if (viewer_ && !anchor.empty())
                viewer_->scrollToAnchor(QString::fromStdString(anchor));
            return;
        }
        // The file name without folder and extension names the page.
        if (const size_t slash = target.find_last_of("/\\"); slash != std::string::npos)
            target = target.substr(slash + 1);
        if (const size_t dot = target.rfind('.'); dot != std::string::npos)
            target = target.substr(0, dot);
        ShowPage(target);
        // Only after ShowPage, because the anchor is looked for in the new page's text.
        if (viewer_ && !anchor.empty())
            viewer_->scrollToAnchor(QString::fromStdString(anchor));
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "FrmHelp.TBaseHelp.LinkClick", error);
    }
}

// An empty name or a failed read loads an empty text, so the previous page does not stay in view.
void TBaseHelp::LoadPage(const std::string& pageFile) {
    if (!viewer_)
        return;
    std::string page;
    if (!pageFile.empty()) {
        try {
            page = DecodeHTMLText(ResourceManager().GetResourceStream(pageFile));
        } catch (const std::exception& e) {
            WriteReport("help: " + pageFile + " not found: " + e.what());
        }
    }
    // Every page shown names the program's version where it says "$VERSION".
    const TAppInfo& info = GetAppInfo();
    const std::string version = VersionText(info.FileVersion, info.ProductVersion);
    // 8 is the length of "$VERSION". The search goes on behind the inserted text, so the loop ends
    // whatever the version contains.
    for (size_t at = page.find("$VERSION"); at != std::string::npos; at = page.find("$VERSION", at + version.size()))
        page.replace(at, 8, version);
    viewer_->LoadFromString(page);
}

void TBaseHelp::DrawTopic(QPainter& painter, const QRect& rect, int row, const std::string& title, bool selected,
                          bool focused) const {
    QColor back;
    QColor text;
    if (selected) {
        back = ColorFromValue(SelectedColor);
        text = Qt::white;
    } else {
        // Rows count from 0, so the first one is tinted and the second white.
        back = row % 2 == 1 ? QColor(Qt::white) : ColorFromValue(EvenRowColor);
        text = Qt::black;
    }
    painter.fillRect(rect, back);
    painter.setPen(text);
    const QRect textRect = rect.adjusted(8, 1, 0, 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(title));
    if (focused) {
        QPen pen(selected ? QColor(Qt::white) : QColor(Qt::black));
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        // A one-pixel pen draws the right and bottom lines just outside the given size; a row of
        // 200 by 18 is passed as 199 by 17 to stay within it.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
}

// Backslashes are turned first, so "..\x" is split like "../x" and refused. Whole parts are
// compared, so "a..b.png" passes. Refused names and failed reads give an invalid QVariant.
QVariant TBaseHelp::ResourceRequest(int type, const std::string& name) const {
    // Only files of the help itself: no absolute names, schemes or ".." parts.
    const QString id = QString::fromStdString(name).replace('\\', '/');
    if (id.isEmpty() || id.startsWith('/') || id.contains(':') || id.split('/').contains(".."))
        return {};
    try {
        const std::string data = ResourceManager().GetResourceStream("Help/" + id.toStdString());
        if (type == QTextDocument::ImageResource) {
            TXVPicture picture;
            picture.LoadFromData(data);
            return picture.Empty() ? QVariant() : QVariant(picture.Graphic()->Image);
        }
        // QByteArray copies the bytes, so the result outlives data.
        return QByteArray(data.data(), qsizetype(data.size()));
    } catch (const std::exception&) {
        return {};
    }
}
