// The engine's own library frees some objects through a base type of another size (harmless in
// its allocator, a report under AddressSanitizer). This binary only holds the browser-window
// tests, so the check is off here and nowhere else.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
