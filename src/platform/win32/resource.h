// Resource identifiers shared by quillobe.rc and the host.
#pragma once

#define IDI_QUILLOBE 1
