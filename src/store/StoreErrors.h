// The results the note store fails with, with their names and texts. The sign-in causes sit in
// the low 16 bits where callers look for them (0x203, 0x20C).
#pragma once

#include "platform/com/HResult.h"

#include <string>

// Defines the store's failures as COM results and pairs each with its name and text in one
// constant table. The codes are interface-specific (FACILITY_ITF) and start above 0x0200, the
// range COM leaves to interfaces for their own use; this first one comes to 0x80040201. Names and
// texts are found by scanning the table, so a result without a row is treated like a foreign one.
constexpr HRESULT PL_E_INVALID_PASSWORD = MakeHResult(1, FACILITY_ITF, 0x0201);
constexpr HRESULT PL_E_NOT_SIGNED_IN = MakeHResult(1, FACILITY_ITF, 0x0202);
// The low 16 bits are 0x203, a value callers compare directly, so it must not be renumbered.
constexpr HRESULT PL_E_NO_LOCAL_DATABASE = MakeHResult(1, FACILITY_ITF, 0x0203);
constexpr HRESULT PL_E_NOT_FOUND = MakeHResult(1, FACILITY_ITF, 0x0204);
constexpr HRESULT PL_E_NAME_EXISTS = MakeHResult(1, FACILITY_ITF, 0x0205);
constexpr HRESULT PL_E_INVALID_NAME = MakeHResult(1, FACILITY_ITF, 0x0206);
constexpr HRESULT PL_E_RESTRICTED = MakeHResult(1, FACILITY_ITF, 0x0207);
constexpr HRESULT PL_E_BAD_DOCUMENT = MakeHResult(1, FACILITY_ITF, 0x0208);
constexpr HRESULT PL_E_QUOTA = MakeHResult(1, FACILITY_ITF, 0x0209);
constexpr HRESULT PL_E_LIMIT = MakeHResult(1, FACILITY_ITF, 0x020A);
constexpr HRESULT PL_E_STORE = MakeHResult(1, FACILITY_ITF, 0x020B);
// Its low 16 bits, 0x20C, are likewise fixed by callers.
constexpr HRESULT PL_E_SIGN_IN_REQUIRED = MakeHResult(1, FACILITY_ITF, 0x020C);
constexpr HRESULT PL_E_STORE_BUSY = MakeHResult(1, FACILITY_ITF, 0x020D);
constexpr HRESULT PL_E_NO_BUSINESS = MakeHResult(1, FACILITY_ITF, 0x020E);

// Name and text point to string literals, so they stay valid for the whole run and need no
// freeing.
struct StoreErrorInfo {
    HRESULT hr;
    const char16_t* name;
    const char16_t* text;
};

// A new result needs a row here as well as its constant. Leaving it out still compiles, and the
// test that walks this table would not notice.
inline constexpr StoreErrorInfo kStoreErrors[] = {
    {PL_E_INVALID_PASSWORD, u"PL_E_INVALID_PASSWORD", u"The password is not correct."},
    {PL_E_NOT_SIGNED_IN, u"PL_E_NOT_SIGNED_IN", u"No user is signed in."},
    {PL_E_NO_LOCAL_DATABASE, u"PL_E_NO_LOCAL_DATABASE",
     u"There is no local database for this user."},
    {PL_E_NOT_FOUND, u"PL_E_NOT_FOUND", u"The notebook, tag, note or user does not exist."},
    {PL_E_NAME_EXISTS, u"PL_E_NAME_EXISTS", u"The name is already taken."},
    {PL_E_INVALID_NAME, u"PL_E_INVALID_NAME",
     u"The name is empty, too long or holds control characters."},
    {PL_E_RESTRICTED, u"PL_E_RESTRICTED", u"The notebook does not allow this change."},
    {PL_E_BAD_DOCUMENT, u"PL_E_BAD_DOCUMENT", u"The note data is malformed or out of bounds."},
    {PL_E_QUOTA, u"PL_E_QUOTA", u"The upload allowance of the account is used up."},
    {PL_E_LIMIT, u"PL_E_LIMIT", u"A note has more resources than allowed."},
    {PL_E_STORE, u"PL_E_STORE", u"The note store cannot be read or written."},
    {PL_E_SIGN_IN_REQUIRED, u"PL_E_SIGN_IN_REQUIRED",
     u"The user must first sign in to the Pennloft application."},
    {PL_E_STORE_BUSY, u"PL_E_STORE_BUSY", u"The note store is busy; try again."},
    {PL_E_NO_BUSINESS, u"PL_E_NO_BUSINESS", u"The user belongs to no business."},
};

// The text of a store result, else the text of any other result (GetHResultText).
std::u16string GetStoreErrorText(HRESULT hr);
// The name of a store result, or null.
const char16_t* GetStoreErrorName(HRESULT hr);
