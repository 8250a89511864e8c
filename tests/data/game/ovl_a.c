/* An overlay: calls into main, pairs that reach main's variables (one inside an array), and a
 * table of entries with main's function among its own. */
extern int score, table[4];
extern int add_score(int), mul(int, int);
static int twice(int n) { return add_score(n) + add_score(n); }
int ovl_a_entry(int n) { table[2] = n; return twice(mul(n, score)); }
int (*const ovl_a_calls[])(int) = {ovl_a_entry, add_score};
