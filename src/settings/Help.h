// The help page helpweb\index.htm in the program's folder.
#pragma once

namespace quillobe {

struct App;

void ShowHelp(App& app);

}  // namespace quillobe
