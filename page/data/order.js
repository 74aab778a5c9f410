// Russian alphabetical order for lists of names, clubs and regions. The
// collator is made once: String#localeCompare with a locale builds a new one
// for every comparison, thirty times slower, and a phone opening the
// participants' board spent a quarter of a second sorting its clubs that way.
let ru = null;
export const ruCompare = (a, b) => (ru || (ru = new Intl.Collator('ru'))).compare(a, b);
// Whether the collator is made: making it loads the browser's collation
// tables, a fifth of a second on a slow phone the first time.
export const collatorMade = () => ru !== null;
