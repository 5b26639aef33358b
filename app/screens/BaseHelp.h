#pragma once
// The help: HTML pages among the resource files under "Help/", listed by the
// index "Help/index.txt" (one entry a line: characters 1 and 2 the context
// number, then the page name, a blank and the topic title). One controller
// reads the index, fills the topic list, finds pages by context number and
// answers the view's links and pictures.
#include "ui/XVImage.h"

#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

class QPainter;
class QRect;
class TXVListBox;

// One line of the index.
struct THelpLink {
    std::string PageFile;   // "Help/" + page name (".htm" appended unless it holds ".htm"); empty for an empty line
    int32_t ContextId = 0;
    int32_t ListIndex = 0;  // the topic row that shows the page
    bool operator==(const THelpLink&) const = default;
};

// The help page view: its pictures and style sheets are resource files under "Help/".
class THelpBrowser : public TXVHtmlViewer {
public:
    explicit THelpBrowser(QWidget* parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

class TBaseHelp {
public:
    // Reads the index, fills and paints the list, connects the view's links and
    // shows the page of context 0.
    void Initialize(TXVListBox* listBox, THelpBrowser* viewer);
    // Stores the context; 0 or more shows its page.
    void SetContext(int32_t id);
    int32_t Context() const { return context_; }
    // The first page of the context (the index's first page when none has it).
    void ShowContext(int32_t id);
    // The page of a page name (the index's first page when none has it).
    void ShowPage(const std::string& name);
    // The page of a topic row.
    void ShowRow(int row);
    // Mail and web addresses go to the desktop; any other link shows its page.
    void LinkClick(const std::string& url);
    // Paints one topic row.
    void DrawTopic(QPainter& painter, const QRect& rect, int row, const std::string& title, bool selected,
                   bool focused) const;
    // The resource file "Help/" + name, as the view wants it.
    QVariant ResourceRequest(int type, const std::string& name) const;

    // Reads an index text; a line whose context number is no number is recorded and left empty.
    void ReadIndex(const std::string& text);
    const std::vector<THelpLink>& Links() const { return links_; }
    const std::vector<std::string>& Topics() const { return topics_; }
    // The page file of a page name.
    static std::string PageFileOf(const std::string& name);
    // What "$VERSION" reads: a file version of four dotted numbers as
    // "%d.%.2d.%.4d" of the first three, else the product version.
    static std::string VersionText(const std::string& fileVersion, const std::string& productVersion);

    // The colours of the topic rows (class library colours).
    static constexpr uint32_t SelectedColor = 0x7E6F5B;
    static constexpr uint32_t EvenRowColor = 0xE5E5E5;

private:
    const THelpLink* EntryOfContext(int32_t id) const;
    const THelpLink* FirstEntry() const;
    void Select(int row);
    void LoadPage(const std::string& pageFile);

    QPointer<TXVListBox> list_;
    QPointer<THelpBrowser> viewer_;
    int32_t context_ = -1;
    std::vector<THelpLink> links_;
    std::vector<std::string> topics_;
    bool selecting_ = false;
};

// The one help controller, made on first use.
TBaseHelp& GetBaseHelp();
