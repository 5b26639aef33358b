#pragma once
// The store search (page 41): the user looks for the stores of a postcode or
// town, picks the one where the order is collected, and goes on to the order
// overview. The last result is kept in a cache file, the chosen store in the
// registry.
#include "app/Navigation.h"
#include "ordering/OrderRecords.h"
#include "ui/XVStdCtrls.h"

#include <functional>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class TXVButton;
class TXVLabel;
class TXVPanel;

class TFrameStoreSearch : public TFrame {
public:
    explicit TFrameStoreSearch(QWidget* parent = nullptr);

    TXVPanel* BackgroundPanel = nullptr;
    TXVPanel* ContentPanel = nullptr;
    TXVLabel* TitleLabel = nullptr;
    TXVLabel* InstructionLabel = nullptr;
    TXVLabel* SearchLabel = nullptr;
    TXVEdit* SearchEdit = nullptr;
    TXVButton* BtnSearch = nullptr;
    QTreeWidget* BranchListView = nullptr;
    TXVButton* OrderInfoBackButton = nullptr;
    TXVButton* NextButton = nullptr;

    // The message box (OK) of the page; the application's by default.
    std::function<void(const std::string& text)> MessageBox;
    // Splits the search text (after the connection check); ParseStoreSearchText by default.
    std::function<void(const std::string& text, std::string& zip, std::string& city)> ParseSearchText;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // The cache file: the private temporary folder, the program's name and "MyBranchesTemp.dat".
    static std::string CacheFileName();

    void Enter();
    void SearchClick();
    void StoreListDone(uintptr_t wParam);
    void FillList();
    void ColumnClick(int column);
    void NextButtonClick();

    const TUVOPickupStoreList& Stores() const { return stores_; }
    int SortColumn() const { return sortColumn_; }

private:
    void ReadCache();
    void SaveCache();
    void Sort();

    TUVOPickupStoreList stores_;
    TUVOPickupStoreList found_;       // what the running search fills
    std::vector<std::string> lines_;  // one cache line per store
    int sortColumn_ = -1;             // -1: none, or descending
};
