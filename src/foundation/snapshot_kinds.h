// What a snapshot keeps of a chip and what it does not, told by type.
//
// Each chip record holds its saved state in one plain struct (what a snapshot writes and reads back as it
// stands) and what is derived from that state in a separate cache struct. A cache derives from
// DerivedCache: it is never written into a snapshot, and its chip rebuilds it from the state after a reset,
// a state load and a model change. Whatever writes or reads a chip's block checks SnapshotState<T>.
#pragma once

#include <type_traits>

struct DerivedCache {};

template <typename T>
concept SnapshotState = std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T> &&
                        !std::is_base_of_v<DerivedCache, T>;
