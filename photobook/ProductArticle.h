#pragma once
// What the catalogue knows of the lab's article that a product is tied to: the
// print format and the book page range. The order interface's exchange entries
// are such articles; it links them to the products after the product update.
#include <cstdint>

class TProductArticle {
public:
    virtual ~TProductArticle() = default;

    float Width = 0;  // the print format in millimetres
    float Height = 0;
    float DotsPerMM = 0;  // the resolution the format needs
    int32_t MinPageCount = 0;
    int32_t MaxPageCount = 0;
};
