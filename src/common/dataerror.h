#pragma once
// The one error the data layer and the text conversions raise: a message for the operator.

#include <QString>
#include <stdexcept>

namespace common {

class DataError : public std::runtime_error {
public:
    explicit DataError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace common
