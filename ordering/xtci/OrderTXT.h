#pragma once
// The order text "order.txt" of a CD order made without the server: the
// customer, payment and shipping blocks and one product block per ordered line,
// INI-like. Building it renders every picture of the order into the order
// folder as "File_<n>.jpg", the names the text announces.
#include <string>

struct TUVOOrder;
class TCartItemData;
class TPrintCartItemData;
class TProductCartItemData;
class TPhotoBookRefCartItemData;

class TOrderTXTGenerator {
public:
    // Fills order.OrderText (created afresh). Without render only the work of
    // every picture is added to work and nothing is written or decoded; with it
    // each picture is written and the share work / total is reported (progress
    // code 0, after code 5 with a cancel that stops the rendering before the
    // next picture, code 112). The text is UTF-8 throughout ("CHARACTERSET=2"
    // with utf8); line breaks and other control characters in a value become
    // blanks, so that no value can add lines of its own. Failures:
    // EUVOException with the place of the step ("XTCI.TOrderTXTGenerator.*").
    void GenerateOrderTXT(TUVOOrder& order, double& work, float total, bool render, bool utf8);

    // The total rendering work (the denominator of the progress fraction).
    float TotalWork = 0.001f;

private:
    void Header(const TUVOOrder& order, bool utf8);
    void Customer(const TUVOOrder& order);
    void CustShip(const TUVOOrder& order);
    void ProductHeader(const TUVOOrder& order, const TCartItemData& item, int lineIndex);
    void Print(TUVOOrder& order, TPrintCartItemData& item);
    void Product(TUVOOrder& order, TProductCartItemData& item);
    void PhotoBookRef(TUVOOrder& order, TPhotoBookRefCartItemData& item);
    std::string NextFileName(const TUVOOrder& order);
    void Add(const std::string& key, const std::string& value);
    void AddLine(const std::string& line);

    TUVOOrder* order_ = nullptr;
    double* work_ = nullptr;
    bool render_ = false;
    int fileCounter_ = 0;
};
