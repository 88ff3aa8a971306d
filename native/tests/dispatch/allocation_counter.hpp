// Counts the program's allocations, so a test can tell that some code allocates nothing.
#pragma once

namespace norvel::testing {
long allocation_count();
}
