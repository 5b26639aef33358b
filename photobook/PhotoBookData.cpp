#include "photobook/PhotoBookData.h"

TPhotoBookData& PhotoBookData() {
    static TPhotoBookData data;
    return data;
}
