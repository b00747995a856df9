#pragma once

#include <QString>

// Masks secrets in any text that is shown, copied or logged: bearer and basic
// credentials, values of token/key/secret/password/authorization fields, and
// runs shaped like API keys.
namespace CredentialRedaction {

QString redact(const QString& text);

// The text with the user-info of every address in it ("http://user:pass@host")
// written as "***@": how an address is shown or logged.
QString hideUserInfo(const QString& text);

// One address as it is shown or logged: its user-info written as "***@",
// whatever characters it holds (a password with a space, a quote or "<" in
// it, which the URL parser accepts and hideUserInfo() cannot tell from the
// text around an address).
QString shownAddress(const QString& address);

} // namespace CredentialRedaction
