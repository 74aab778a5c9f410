// The UI state of this window: never stored, lives as long as the window.
// Every field is declared here, once; modules read and set them, and add no
// field of their own elsewhere.
export const ui = {
  route: 'turnir',   // current tab or screen
  tat: 1,            // mat number of the routes tatami and tablo
  q: '',             // search text of the athletes list and the weigh-in remote
  age: '',           // age-group filter ('' = all groups)
  g: '',             // gender filter ('' = all)
  sel: {},           // athlete id → 1 for the ticked athletes
  cat: '',           // category selected on the draw tab
  swap: null,        // first slot picked for a swap on the draw tab
  edit: null,        // id of the athlete in the edit form
  vadd: false,       // the weigh-in remote's add form is open
  wf: '',            // weigh-in remote list filter: left, done or all
  drafts: {},        // form name → field values typed but not saved yet
  pv: false,         // the next print is a preview
  docPrev: null,     // the previewed document
  pf: {},            // bracket print filters
  dipF: '',          // diploma designer: the field being edited
  dipCat: '',        // diploma designer: category of the sample
  dipPick: '',       // diploma designer: athlete of the sample
  dipPrBg: false,    // diploma designer: print the scanned background
  dipBg: null,       // diploma designer: the scanned background
  infoPage: 0,       // page of the info board
  uchCat: '',        // category open on the participants' board ('' = the overview)
  myChoice: null,    // club or name a coach follows on the participants' board (dm-moi; null until read)
  addr: '',          // address of this computer chosen for the links of the device tab (kept as dm-addr)
  finals: false,     // the judges tab shows the final and bronze referees
  hist: {},          // mat → undo history of the mat remote
  secOpen: true,     // the remote's record sheet is unfolded
  sound: false,      // sound switched on for this window's scoreboard
};
