/* A fixture for the analysis goldens: calls, a switch that becomes a jump table, strings,
 * a pointer table and globals, compiled for an R3000 without FPU. */
extern int putstr(const char *s);
int counter;
static const char *const names[] = {"zero", "one", "two", "three"};

int classify(int c)
{
    switch (c) {
    case 0: return 11;
    case 1: return 23;
    case 2: return 37;
    case 3: return 41;
    case 4: return 53;
    case 5: return 67;
    default: return -1;
    }
}

const char *name_of(int i) { return (unsigned)i < 4 ? names[i] : "many"; }

int putstr(const char *s)
{
    int n = 0;
    while (*s++) n++;
    counter += n;
    return n;
}

void start(void)
{
    for (int i = 0; i < 8; i++) putstr(name_of(classify(i) & 3));
}
