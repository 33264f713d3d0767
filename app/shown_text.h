#pragma once
// Text as the program shows it in lines for people (omnikeep's output, messages, the log): a name
// may hold any byte but '/' and NUL, and a control character in it (ESC, BEL, CR, a newline)
// would act on the terminal or forge a line of its own. They are shown escaped.
#include <string>
#include <string_view>

namespace ok {

// text with every C0 control character, DEL and C1 control (U+0080 to U+009F in UTF-8) shown as
// an escape: \n, \r, \t, \e (ESC), \a, \b, \v, \f, \0, else \xHH for each byte. Other bytes,
// UTF-8 or not, stay as they are.
std::string EscapeControls(std::string_view text);

}  // namespace ok
