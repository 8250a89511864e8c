/* A function with strings of its own, for the rodata migration of a split project. */
const char *greet(int n)
{
    return n > 1 ? "hello, world" : n ? "hello" : "bye";
}
