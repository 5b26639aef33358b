/*
 * Lets the user search for stores, shows them in a sortable list and puts the chosen one into the
 * order. Activation reads the last result from a tab-separated cache file; a search fills found_,
 * and WM_StoreListReady then makes StoreListDone take it over into stores_ and lines_ and save the
 * cache. FillList builds the rows from lines_, while NextButtonClick looks the selected id up in
 * stores_, so both must describe the same stores. Each row carries its store id as hidden data,
 * which keeps the link intact when ColumnClick reorders the rows.
 */
#include "ordering/screens/StoreSearchFrame.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/Commands.h"
#include "app/FormUtils.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "ordering/screens/OrderRoad.h"
#include "ordering/screens/ScreenSupport.h"
#include "platform/files/Files.h"
#include "platform/process/Process.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace screens;

namespace {

constexpr const char* Place = "FrmStoreSearch.TFrameStoreSearch";

// Empty fields are kept, so the number of parts is the number of tabs plus one: "a\t\tb" gives
// "a", "" and "b", and an empty line gives one empty part. ReadCache relies on this when it counts
// the parts.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = line.find('\t', from);
        parts.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

// A value of a cache line: no tab or line break may split the line.
std::string CacheValue(const std::string& text) {
    // The separators are dropped, not replaced by a blank: "A\tB" becomes "AB".
    std::string value;
    for (char c : text)
        if (c != '\t' && c != '\r' && c != '\n')
            value += c;
    return value;
}

// The order id, name, street, postcode, town is the file format. ReadCache and FillList pick the
// fields by position, so a change here has to be made there too.
std::string CacheLine(const TUVOPickupStore& store) {
    return CacheValue(store.Id) + '\t' + CacheValue(store.Name) + '\t' + CacheValue(store.Street) + '\t' +
           CacheValue(store.Zip) + '\t' + CacheValue(store.City);
}

// The item data slot in column 0 that holds the store id, which no column displays.
constexpr int IdRole = Qt::UserRole;

}  // namespace

TFrameStoreSearch::TFrameStoreSearch(QWidget* parent) : TFrame(parent) {
    setObjectName("FrameStoreSearch");
    SetFormClassName(this, "TFrameStoreSearch");
    resize(1024, 660);
    EnableAlignment(this);
    // Both handlers are plain defaults that the owner of the frame may replace after construction.
    MessageBox = [](const std::string& text) { ShowAppMessageBox(text, 2, {TAppMsgDlgBtn::bOK}, 340, 260); };
    ParseSearchText = [](const std::string& text, std::string& zip, std::string& city) {
        ParseStoreSearchText(text, zip, city);
    };

    BackgroundPanel = MakePanel(this, "BackgroundPanel", "Background", rect());
    SetAlign(BackgroundPanel, TAlign::alClient);
    ContentPanel = MakePanel(BackgroundPanel, "ContentPanel", "ContentBoxF", QRect(142, 70, 740, 500));
    ContentPanel->SetFillCenter(true);
    QWidget* box = ContentPanel;

    TitleLabel = MakeLabel(box, "TitleLabel", Text(514200, "Filialsuche"), "caption", QRect(24, 20, 690, 22));
    InstructionLabel =
        MakeLabel(box, "InstructionLabel",
                  Text(514201, "Um nach Filialen in Ihrer Nähe zu suchen, geben Sie zunächst den Namen oder die PLZ "
                               "Ihres Wohnortes ein und wählen den Befehl ") +
                      "\"" + Text(514202, "Filialen suchen") + "\".",
                  "standard", QRect(24, 48, 690, 34), true);
    SearchLabel = MakeLabel(box, "SearchLabel", Text(514203, "PLZ oder Ort:"), "standard", QRect(24, 98, 110, 20));
    SearchEdit = MakeEdit(box, "SearchEdit", QRect(140, 94, 250, 24), 60);
    BtnSearch = MakeButton(box, "BtnSearch", Text(514204, "Filialen suchen"), "Blank", QPoint(400, 94));
    BtnSearch->setEnabled(false);

    BranchListView = new QTreeWidget(box);
    BranchListView->setObjectName("BranchListView");
    BranchListView->setRootIsDecorated(false);
    BranchListView->setSelectionMode(QAbstractItemView::SingleSelection);
    BranchListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    BranchListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt's own sorting stays off because ColumnClick orders the rows itself; otherwise the rows
    // could move while FillList is adding them.
    BranchListView->setSortingEnabled(false);
    BranchListView->setColumnCount(4);
    BranchListView->setHeaderLabels({QString::fromStdString(Text(514205, "Filiale")),
                                     QString::fromStdString(Text(514206, "Straße")),
                                     QString::fromStdString(Text(514207, "PLZ")),
                                     QString::fromStdString(Text(514208, "Ort"))});
    const int widths[] = {130, 180, 75, 120};
    for (int i = 0; i < 4; ++i)
        BranchListView->setColumnWidth(i, widths[i]);
    BranchListView->header()->setSectionsClickable(true);
    SetControlBounds(BranchListView, QRect(24, 132, 690, 280));

    NextButton = MakeButton(box, "NextButton", Text(514209, " Weiter "), "Footer", QPoint(0, 0));
    OrderInfoBackButton = MakeButton(box, "OrderInfoBackButton", Text(514210, "Zurück"), "Footer", QPoint(0, 0));
    NextButton->SetIndivImageID("OKF");
    OrderInfoBackButton->SetIndivImageID("Cancel");
    // The right button is placed first, since the other is measured from it. In the box of 740 by
    // 500 its right edge lies at 724 and its lower edge at 484.
    NextButton->move(box->width() - 16 - NextButton->width(), box->height() - 16 - NextButton->height());
    OrderInfoBackButton->move(NextButton->x() - 10 - OrderInfoBackButton->width(), NextButton->y());
    for (TXVButton* button : {NextButton, OrderInfoBackButton}) {
        SetControlBounds(button, button->geometry());
        SetAnchors(button, {false, false, true, true});
    }
    NextButton->setEnabled(false);

    // The text is tested untrimmed here, so blanks alone enable the button; SearchClick trims
    // before parsing. The return key below obeys the same button state.
    connect(SearchEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { BtnSearch->setEnabled(!text.isEmpty()); });
    connect(SearchEdit, &QLineEdit::returnPressed, this, [this] {
        if (BtnSearch->isEnabled())
            SearchClick();
    });
    BtnSearch->OnClick = [this](TXVButton*) { SearchClick(); };
    connect(BranchListView->header(), &QHeaderView::sectionClicked, this, [this](int column) { ColumnClick(column); });
    // Without a chosen store there is nothing to go on with.
    connect(BranchListView, &QTreeWidget::itemSelectionChanged, this,
            [this] { NextButton->setEnabled(!BranchListView->selectedItems().isEmpty()); });
    connect(BranchListView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) {
        if (NextButton->isEnabled())
            NextButtonClick();
    });
    NextButton->OnClick = [this](TXVButton*) { NextButtonClick(); };
    OrderInfoBackButton->OnClick = [](TXVButton*) { AppNavigation().Navigate(pages::Login); };
    CentreContentsOnResize(BackgroundPanel);

    LinkToResources(this);
}

std::string TFrameStoreSearch::CacheFileName() {
    // The three parts are joined as they are, with no separator added. The last one is a resource
    // text, so a language pack that replaces it also changes the file name.
    return GetTempFolder() + platform::process::ProgramNameWithoutExtension() +
           Text(514211, "MyBranchesTemp.dat");
}

intptr_t TFrameStoreSearch::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        switch (message) {
            case WM_FrameActivate:
                // Only a zero wParam rereads the cache and fills the list anew. Any other
                // activation is answered but leaves the list and its selection alone.
                if (wParam == 0)
                    Enter();
                return 0;
            case WM_FrameCanLeave:
                return 0;
            case WM_StoreListReady:
                StoreListDone(wParam);
                return 0;
            default:
                break;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        // After a failure the message is recorded, shown to the user and then still passed to
        // TFrame below.
        ExceptionToError(e, std::string(Place) + ".WndProc", error);
        if (MessageBox)
            MessageBox(e.what());
    }
    return TFrame::WndProc(message, wParam, lParam);
}

void TFrameStoreSearch::Enter() {
    ReadCache();
    BranchListView->setFocus();
}

void TFrameStoreSearch::ReadCache() {
    // Both lists are emptied first, so a cache file that is absent or cannot be opened leads to an
    // empty, disabled list and not to the previous stores.
    lines_.clear();
    stores_.clear();
    std::ifstream in(CacheFileName(), std::ios::binary);
    if (in) {
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            // SaveCache ends its lines with CR LF and the file is read in binary mode, so getline
            // leaves the CR at the end of the town.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const std::vector<std::string> parts = SplitTabs(line);
            // A short line is reported by its number, counted from 1, and skipped; the lines after
            // it are still read. An empty line counts as short too.
            if (parts.size() < 5) {
                WriteReport("Store search: cache line " + std::to_string(number) + " has fewer than five parts");
                continue;
            }
            // The line and the store are added together, so lines_ and stores_ hold the same
            // entries in the same order.
            lines_.push_back(line);
            TUVOPickupStore store;
            store.Id = parts[0];
            store.Name = parts[1];
            store.Street = parts[2];
            store.Zip = parts[3];
            store.City = parts[4];
            stores_.push_back(store);
        }
    }
    if (!stores_.empty()) {
        FillList();
    } else {
        BranchListView->clear();
        BranchListView->setEnabled(false);
    }
    // The selection decides in both branches: FillList selects a row when there is one, and the
    // cleared list has none.
    NextButton->setEnabled(!BranchListView->selectedItems().isEmpty());
}

void TFrameStoreSearch::SaveCache() {
    std::string text;
    for (const std::string& line : lines_)
        text += line + "\r\n";
    platform::files::WriteFileAtomically(CacheFileName(), text);
}

void TFrameStoreSearch::SearchClick() {
    // 1.
    const std::string text = Trim(TextOf(SearchEdit));
    std::string zip, city;
    try {
        // The parser reports unusable input by an exception, whose text is shown before the input
        // is selected for retyping. Returning with both results empty is its other way to stop the
        // search.
        ParseSearchText(text, zip, city);
    } catch (const std::exception& e) {
        // 2.
        if (MessageBox)
            MessageBox(e.what());
        SearchEdit->selectAll();
        SearchEdit->setFocus();
        return;
    }
    // The connection check failed and has said so.
    if (zip.empty() && city.empty())
        return;
    // 3.
    found_.clear();
    // The result goes into a member, which outlives this call; StoreListDone reads it when
    // WM_StoreListReady arrives. stores_ stays untouched until then, so the old list remains
    // usable during the search.
    road::RequestPickupStoreList(found_, zip, city);
}

void TFrameStoreSearch::StoreListDone(uintptr_t wParam) {
    // 1.
    NotifyApp(AppNotify::Done);
    // 2.
    if (found_.empty()) {
        if (MessageBox)
            MessageBox(Text(514212, "Es wurde keine Filiale gefunden die Ihrer Eingabe entspricht."));
        // The earlier list, its selection and the cache file stay as they were.
        return;
    }
    // 3.
    stores_ = found_;
    lines_.clear();
    if (wParam == 0)
        for (const TUVOPickupStore& store : stores_)
            lines_.push_back(CacheLine(store));
    sortColumn_ = -1;
    FillList();
    try {
        // The cache is only a convenience for the next visit, so a failed save is recorded without
        // a message and the stores found can still be chosen.
        SaveCache();
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, std::string(Place) + ".SaveCache", error);
    }
    NextButton->setEnabled(!BranchListView->selectedItems().isEmpty());
}

void TFrameStoreSearch::FillList() {
    // 1.
    NotifyApp(AppNotify::Done);
    // Painting is held back while the rows are built. Both ways out, the normal end and the catch
    // block, have to switch it on again, or the list would stay frozen.
    BranchListView->setUpdatesEnabled(false);
    BranchListView->clear();
    // 2.
    TUVOApp* app = GetApp();
    // The store id saved in the configuration comes first; the store of the current order counts
    // only when none is saved. Without either, no row matches and the first one is taken below.
    std::string preselected;
    if (app && app->Configuration && !app->Configuration->Values("SelectedStoreID").empty())
        preselected = app->Configuration->Values("SelectedStoreID");
    else if (app)
        preselected = app->Order.PickupStore.Id;
    // 3.
    QTreeWidgetItem* selected = nullptr;
    try {
        for (const std::string& line : lines_) {
            const std::vector<std::string> parts = SplitTabs(line);
            if (parts.size() < 2)
                throw Exception("Ungültiges Argument");
            auto* item = new QTreeWidgetItem;
            item->setData(0, IdRole, QString::fromStdString(parts[0]));
            // Part 0 is the id and has no column, so part i goes into column i - 1: the name into
            // 0, the street into 1, the postcode into 2 and the town into 3. Further parts are
            // ignored.
            for (size_t i = 1; i < parts.size() && i <= 4; ++i)
                item->setText(int(i - 1), QString::fromStdString(parts[i]));
            BranchListView->addTopLevelItem(item);
            if (!selected && !preselected.empty() && parts[0] == preselected)
                selected = item;
        }
    } catch (...) {
        BranchListView->setUpdatesEnabled(true);
        throw;
    }
    // 4.
    sortColumn_ = -1;
    // Falling back to the first row means that a filled list has a selection, which the next
    // button needs.
    if (!selected && BranchListView->topLevelItemCount() > 0)
        selected = BranchListView->topLevelItem(0);
    if (selected) {
        BranchListView->setCurrentItem(selected);
        selected->setSelected(true);
    }
    BranchListView->setEnabled(BranchListView->topLevelItemCount() > 0);
    BranchListView->setUpdatesEnabled(true);
}

void TFrameStoreSearch::ColumnClick(int column) {
    // A first click on a column sorts ascending and stores its number; a second click on it stores
    // -1 and sorts descending. For column 2 the value runs 2, -1, 2, so a third click is ascending
    // again.
    sortColumn_ = sortColumn_ == column ? -1 : column;
    QTreeWidgetItem* current = BranchListView->currentItem();
    std::vector<QTreeWidgetItem*> items;
    // Taking an item out does not delete it, so current stays valid and the vector holds the items
    // until they are added back below.
    while (BranchListView->topLevelItemCount() > 0)
        items.push_back(BranchListView->takeTopLevelItem(0));
    const bool descending = sortColumn_ == -1;
    // Values compare as text regardless of case, postcodes included. Rows with equal text keep
    // their previous order, so sorting by name and then by town leaves the names ordered within
    // each town.
    std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        const int order = a->text(column).compare(b->text(column), Qt::CaseInsensitive);
        return descending ? order > 0 : order < 0;
    });
    for (QTreeWidgetItem* item : items)
        BranchListView->addTopLevelItem(item);
    // Taking the rows out loses the selection, so the row that was current is selected again at
    // its new place.
    if (current) {
        BranchListView->setCurrentItem(current);
        current->setSelected(true);
    }
}

void TFrameStoreSearch::NextButtonClick() {
    QTreeWidgetItem* item = BranchListView->currentItem();
    // A row can be current without being selected, and then no store counts as chosen.
    if (!item || !item->isSelected())
        return;
    TUVOApp* app = GetApp();
    if (!app)
        return;
    const std::string id = item->data(0, IdRole).toString().toStdString();
    if (app->Configuration)
        app->Configuration->WriteElement("SelectedStoreID", id);
    // The store is found by its id because the row number no longer matches the position in
    // stores_ once a column has been sorted.
    for (const TUVOPickupStore& store : stores_)
        if (store.Id == id) {
            app->Order.PickupStore = store;
            break;
        }
    AppNavigation().Navigate(pages::OrderOverview);
}
