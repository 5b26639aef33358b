#pragma once
// The lab server's own reading of an order declaration ("orderdeclaration_request"
// or "cdorderdeclaration_request"), on pugixml: the positions with their parts and
// the picture files the client announces, checked as the order server checks them.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace labserver {

struct XtciDeclaredPart {
    std::string Type;  // "file", "bg" or "text"
    std::string FileName;
    int64_t FileSize = -1;  // -1: not announced
    std::string PositionPage;
};

struct XtciDeclaredPosition {
    int32_t Pos = -1;
    int32_t ArtId = 0;
    int32_t Quantity = 0;
    std::string Archive;  // "" when absent
    std::vector<XtciDeclaredPart> Parts;
};

struct XtciDeclaration {
    std::vector<XtciDeclaredPosition> Positions;
    std::set<std::string> Files;  // the distinct file names announced
    bool HasCardData = false;     // "cc_info" or "debit_info"
    // The server's answer code: 0 accepted, else the first fault found.
    int32_t Code = 0;
    std::string Error;
};

// Codes of the faults.
inline constexpr int32_t kDeclarationUnreadable = 10;
inline constexpr int32_t kDeclarationBadPosition = 11;  // "pos" not counting from 0
inline constexpr int32_t kDeclarationBadArticle = 12;   // art_id not of the session's key account
inline constexpr int32_t kDeclarationBadQuantity = 13;  // quantity 0 or below
inline constexpr int32_t kDeclarationBadFile = 14;      // a file part that is no "File_<n>.jpg/.jp2" or has no size
inline constexpr int32_t kDeclarationCardOverHttp = 15; // card or debit data that came over plain http

// Reads and checks a declaration. articleIds: the art_ids of the session's key
// account (empty: any); secure: whether it came over https. Never throws.
XtciDeclaration ReadXtciDeclaration(std::string_view body, const std::set<int32_t>& articleIds, bool secure);

}  // namespace labserver
