/*
 * Makes Argon2id strings from passwords and compares typed passwords with stored values.
 * isHashForm() chooses the path in matches(): a hash string is verified by libsodium, anything
 * else is compared as text. Both calls into the library come after ensureSodium().
 */
#include "common/passwordhash.h"

#include "common/dataerror.h"

#include <QRegularExpression>
#include <sodium.h>

namespace common::password {

namespace {

void ensureSodium()
{
    // sodium_init() gives 1 when the library was already set up, hence >= 0. The result is kept,
    // so after a failure each later call throws too.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw DataError(QStringLiteral("无法初始化密码库"));
}

// Interactive limits: a login takes a fraction of a second.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

} // namespace

QString hash(const QString &password)
{
    ensureSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), pw.size(), kOpsLimit, kMemLimit) != 0)
        throw DataError(QStringLiteral("内存不足，无法生成密码散列"));
    return QString::fromLatin1(out);
}

bool isHashForm(const QString &stored)
{
    // $argon2id$v=19$m=65536,t=2,p=1$<salt b64>$<hash b64>
    static const QRegularExpression form(QStringLiteral(
        "^\\$argon2id\\$v=\\d+\\$m=\\d+,t=\\d+,p=\\d+\\$[A-Za-z0-9+/]+\\$[A-Za-z0-9+/]+$"));
    // crypto_pwhash_STRBYTES counts the closing zero, so a stored string must be shorter than it.
    return stored.size() < int(crypto_pwhash_STRBYTES) && form.match(stored).hasMatch();
}

bool matches(const QString &stored, const QString &typed)
{
    if (!isHashForm(stored))
        return stored == typed;
    ensureSodium();
    const QByteArray s = stored.toLatin1();
    const QByteArray pw = typed.toUtf8();
    return crypto_pwhash_str_verify(s.constData(), pw.constData(), pw.size()) == 0;
}

} // namespace common::password
