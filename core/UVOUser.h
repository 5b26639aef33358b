#pragma once
// The customer account record of the order interface, as far as the
// registry configuration and the application object keep it.
#include <cstdint>
#include <string>
#include <vector>

struct TUVOUserAddress {
    uint8_t Kind = 0;  // 0 first (billing) address, 1 shipping address
    std::string Salutation;
    std::string Title;
    std::string FirstName;
    std::string LastName;
    std::string Company;
    std::string Street;
    std::string StreetPart;
    std::string HouseNoPart;
    std::string Zip;
    std::string City;
    std::string CityPart;
    std::string Extra;  // not kept by the registry configuration
    std::string Country;
    std::string CountryISOCode;
    std::string Language;
    std::string LanguageISOCode;
    std::string EMail;
    std::string PhoneNumber;
    std::string CellPhoneNumber;
    std::string FaxNumber;
    std::string StateProvince;
    std::string Residence;
    std::string Entry;

    bool operator==(const TUVOUserAddress&) const = default;
};

using TUVOUserAddressList = std::vector<TUVOUserAddress>;

struct TUVOUser {
    std::string LoginName;  // the login e-mail
    std::string Password;   // plain in the record
    std::string SecurityAnswer;
    bool StoreLogin = false;
    bool AcceptNewsletter = false;
    bool UseShippingAddress = false;
    std::string CustomerCardNumber;
    std::string IMEI;
    std::string FavoritePickupStoreID;
    TUVOUserAddressList Addresses;
    bool AutoLogin = false;
    bool SaveAddressLocally = false;
};
