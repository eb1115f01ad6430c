#pragma once
// The stored form of operator passwords: Argon2id in libsodium's string form.
// A stored value is in hash form exactly when it parses as such; anything else is a plain value.

#include <QString>

namespace common::password {

// A new hash of the password with a fresh random salt.
QString hash(const QString &password);

// True when the stored value is an Argon2id hash string rather than a plain password.
bool isHashForm(const QString &stored);

// The typed password matches the stored value: by the hash when it is in hash form, otherwise by
// exact comparison.
bool matches(const QString &stored, const QString &typed);

} // namespace common::password
