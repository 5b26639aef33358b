#pragma once
// The customer account record: the order interface fills it from the lab's
// account answers and sends it with every order; the registry configuration
// keeps it between runs; the application object holds the current one.
#include <cstdint>
#include <string>
#include <vector>

struct TUVOUserAddress {
    uint8_t Kind = 0;  // 0 first (billing) address, 1 shipping address; set when read from the registry
    std::string Salutation;
    std::string Title;
    std::string Firstname;
    std::string Lastname;
    std::string CompanyName;
    std::string Street;      // the whole line, with the house number
    std::string StreetName;  // split from Street when the account is read
    std::string HouseNumber;
    std::string Zip;
    std::string City;
    std::string CityPart;
    std::string AddressAddition;  // not kept in the registry
    std::string Country;
    std::string IsoCountry;
    std::string PreferredStoreId;  // kept in the registry as "Language"
    std::string LanguageISOCode;
    std::string Email;
    std::string Phone;
    std::string CellularPhone;
    std::string Fax;
    std::string StateProvince;
    std::string Residence;
    std::string Entry;

    bool operator==(const TUVOUserAddress&) const = default;
};
// Index 0 is the billing address, index 1 the shipping address.
using TUVOUserAddressList = std::vector<TUVOUserAddress>;

struct TUVOUser {
    std::string UserId;  // "user_id" of the account answer
    std::string Text;
    std::string Email;  // the login; registry "LoginName"
    std::string Password;  // plain in the record
    std::string SecurityQuestion;
    std::string SecurityAnswer;
    bool AcceptNewsletter = false;
    bool UseShippingAddress = false;  // registry "UseShippingAddress"
    std::string CustomerCard;         // registry "CustomerCardNumber"
    std::string Imei;                 // registry "IMEI"
    std::string FavoriteStoreId;      // registry "FavoritePickupStoreID"
    TUVOUserAddressList Addresses;
    bool LoggedIn = false;
    bool AutoLogin = false;           // registry "AutoLogin": keep e-mail and password
    bool SaveAddressLocally = false;  // registry "SaveAddressLocally"
    bool StoreLogin = false;          // the login asks to write the account to the registry
};
