// The sixty internal command names. A command's id is its index; 0, "None", means no command.
// Key bindings, function keys and the toolbar store commands by these names.
#pragma once

#include <QString>

constexpr int InternalCommandCount = 60;

// The names with their stored letter case; compare them ignoring case.
extern const char16_t* const InternalCommandNames[InternalCommandCount];

// The name of an id; "" for an id outside 0 to 59.
QString InternalCommandName(int id);
// The id whose name equals the text ignoring case (the whole text, so "CopyTo:x" is none); 0
// when no name does.
int InternalCommandIndex(const QString& name);
// The display text: the language text of FUNC_ + the name in upper case, with the name as the
// caller passed it as the default.
QString InternalCommandCaption(const QString& name);
