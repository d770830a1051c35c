// AddressSanitizer defaults for the fuzz targets; ASAN_OPTIONS still overrides them. The
// default 256 MiB quarantine keeps every freed block out of use so long that nearly every
// allocation lands on fresh pages, and page faults then cost more than the input itself;
// 16 MiB still keeps a freed block out of use long enough to catch a use after free within
// an input.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}
