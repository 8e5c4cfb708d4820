#include <cstdio>

int main()
{
    // The application shell has not been built yet; say so rather than
    // pretend to start.
    std::fputs("Quillora: the application windows are not built yet; nothing to show.\n", stderr);
    return 1;
}
