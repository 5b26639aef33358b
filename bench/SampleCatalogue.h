#pragma once
// The print formats of a catalogue as it stands: the default variant of every
// format of the "prints" group, in the catalogue's order. A benchmark that needs
// prints asks for them here, so that a changed sample catalogue changes its
// formats and never its run. A catalogue without prints ends the run with a message.
#include "photobook/ProductItem.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

inline std::vector<TProductItem*> CataloguePrintFormats(const TProductItemList& products, size_t most = 4) {
    std::vector<TProductItem*> formats;
    TProductItem* prints = nullptr;
    if (products.FindById("prints", prints) && prints && prints->HasChildren()) {
        for (const auto& format : *prints->Children) {
            if (formats.size() == most)
                break;
            if (TProductItem* leaf = format->GetDefaultLeaf(); leaf && !format->Hidden)
                formats.push_back(leaf);
        }
    }
    if (formats.empty()) {
        std::fprintf(stderr, "the catalogue has no print formats to order\n");
        std::exit(1);
    }
    return formats;
}
