// The help page helpweb\index.htm, opened in the user's default browser.
// It is looked for beside the executable first, then where a package puts
// it (<prefix>/share/quillobe/helpweb beside <prefix>/bin), then in the
// program's folder: on Windows the first and the last are the executable's
// folder; on Linux the first is where the program was built with its
// helpweb/ beside it, the last the program's data folder
// ($XDG_DATA_HOME/quillobe).
#pragma once

#include <string>

namespace quillobe {

struct App;

// The page ShowHelp opens: the first of the two folders whose helpweb holds
// index.htm, else the program's folder's page.
std::string HelpPagePath(App& app);
// Returns once the browser has been asked; when the page is missing or
// nothing could be started, says so in a message box.
void ShowHelp(App& app);

}  // namespace quillobe
