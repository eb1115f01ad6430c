#pragma once
// Creating the database the alias names: its tables and the two operator accounts.

#include <QString>

namespace data::setup {

// Creates the tables and the two operator accounts with their first passwords (stored hashed).
// An embedded database file is created readable and writable by its owner only, or, with
// `sharingGroup`, by that group too (for an office whose operators share it); the engine gives its
// journal files the same permissions. DataError when the database already holds tables (the
// system's or another program's) or cannot be created, or when the group does not exist.
void initialize(const QString &adminPassword, const QString &userPassword, const QString &sharingGroup = QString());

// Gives an operator (系统管理员 or 普通用户) a new password, stored hashed with a fresh salt, for
// whoever runs the computer when the password is forgotten; the history records that it changed,
// never the hash. DataError when there is no such account or the store fails.
void setPassword(const QString &connection, const QString &role, const QString &password);

} // namespace data::setup
