// The individual entries' store: until it is built, IndividualList holds
// only its placeholder slot 0.
#include "individual_entries/IndividualStore.h"

#include "app/App.h"

namespace quillobe {

void LoadIndividuals(App& /*app*/, int /*mode*/) {}

}  // namespace quillobe
