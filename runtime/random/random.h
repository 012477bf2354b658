/* Random numbers: the generator record and its operations table, the method
 * registry, the buffered bit stream that every method shares, the uniform
 * draws on the calling thread's current generator, and the three methods
 * (cellular automaton, 64-bit twister, 32-bit parallel twister).
 *
 * Every generator is a plain record with its own table of operations; the
 * slot order of both records is a binary interface, checked at compile time
 * in runtime/random/random_generator.cpp. Valid C11 and C++20. */
#ifndef TALVEX_RANDOM_H
#define TALVEX_RANDOM_H

#include "runtime/support/support.h"

TALVEX_EXTERN_C_BEGIN

/* Result codes of the random draws. */
enum {
  RANDOM_ERR_NO_OPERATION = 11,  /* the generator lacks the slot a draw needs */
  RANDOM_ERR_UNKNOWN_CODE = 12,  /* a method code missing from the code table */
  RANDOM_ABORTED = 1000,         /* the abort hook stopped a draw */
  RANDOM_ERR_RANGE = 1001        /* a real range whose doubled width is not finite */
};

typedef struct RandomGenerator RandomGenerator;

/* Seven slots; slots 5 to 7 are null in every generator of this runtime. */
typedef struct RandomGeneratorOps {
  /* The next n bits of the stream (1 <= n <= 32), first one most significant. */
  umint (*bits)(mint n, RandomGenerator *g);                                          /* 0 */
  /* Never provided: null, or a stub answering 11 in buffered generators. */
  mint (*wordFill)(umint *out, mint count, RandomGenerator *g);                       /* 1 */
  /* Uniform on lo..hi (lo <= hi). */
  mint (*integers)(mint *out, mint count, mint lo, mint hi, RandomGenerator *g);      /* 2 */
  /* Uniform on [lo, hi). */
  mint (*reals)(mreal *out, mint count, mreal lo, mreal hi, RandomGenerator *g);      /* 3 */
  void (*reserved4)(void);                                                            /* 4 */
  void (*reserved5)(void);                                                            /* 5 */
  void (*reserved6)(void); /* never copied by RandomGenerator_copyGeneric */          /* 6 */
} RandomGeneratorOps;

typedef void (*RandomSeedFn)(RandomGenerator *g, const umint *words, mint count);

/* Registered with a thread: which method made it and how many holders share
 * it. A negative share count is never changed (no such tag exists here). */
typedef struct RandomGeneratorTag {
  mint methodId;
  char *methodName; /* the tag's own copy */
  mint shareCount;
} RandomGeneratorTag;

struct RandomGenerator {
  RandomGeneratorTag *tag; /* null until registered with a thread */
  RandomGeneratorOps *ops; /* owned by the generator */
  RandomSeedFn seed;       /* may be null */
  void *state;             /* method-specific, or null */
};

typedef RandomGenerator *(*RandomAllocateFn)(void *params);
typedef RandomGenerator *(*RandomCloneFn)(RandomGenerator *g);
typedef void (*RandomFreeFn)(RandomGenerator *g);

/* One record per registered method, newest first in the registry. */
typedef struct RandomGeneratorMethod {
  char *name; /* the record's own copy */
  mint id;    /* 1-based, in registration order */
  RandomAllocateFn allocate;
  RandomCloneFn clone;
  RandomFreeFn free;
  struct RandomGeneratorMethod *next;
  void *reserved[3];
  void *slotKey; /* the thread-local slot of this method's generator */
} RandomGeneratorMethod;

/* A block of 32-bit words handed out most significant bit first. The current
 * word holds only its bitCount unconsumed bits, in its low end. Empty (next
 * draw refills) when bitCount is 0 and position + 1 >= size. */
typedef struct BufferData {
  umint *words;
  mint size;     /* words the last fill produced */
  mint position; /* index of the current word */
  mint bitCount; /* 0..32 */
  mint capacity; /* words allocated */
} BufferData;

/* Writes *size words, sets *bitCount to 32, answers 0. */
typedef mint (*RandomFillFn)(umint *words, mint *size, mint *bitCount, RandomGenerator *inner);

/* The state of a buffered (outer) generator. */
typedef struct RandomBuffer {
  BufferData *buffer; /* null when created with 0 words */
  RandomFillFn fill;
  RandomGenerator *inner; /* holds the method's state and seed operation */
} RandomBuffer;

/* ---- framework ---- */
/* Adds a method at the head of the registry and answers its id, or 0 when
 * the record, the name copy or the slot key cannot be had. */
TALVEX_API mint RandomGeneratorMethod_add(const char *name, RandomAllocateFn allocate,
                                          RandomCloneFn clone, RandomFreeFn free) TALVEX_NOEXCEPT;
TALVEX_API RandomGenerator *RandomGenerator_newGeneric(void) TALVEX_NOEXCEPT;
TALVEX_API RandomGenerator *RandomGenerator_copyGeneric(const RandomGenerator *g) TALVEX_NOEXCEPT;
TALVEX_API void RandomGenerator_deleteGeneric(RandomGenerator *g) TALVEX_NOEXCEPT;
TALVEX_API mint Generic_randomMIntegers(mint *out, mint n, mint lo, mint hi,
                                        RandomGenerator *g) TALVEX_NOEXCEPT;
TALVEX_API mint Generic_randomMReals(mreal *out, mint n, mreal lo, mreal hi,
                                     RandomGenerator *g) TALVEX_NOEXCEPT;
TALVEX_API void *RandomDistributionFunctionArray_copy(void *array) TALVEX_NOEXCEPT;
TALVEX_API void RandomDistributionFunctionArray_delete(void *array) TALVEX_NOEXCEPT;

/* ---- buffers and uniform variates ---- */
TALVEX_API BufferData *BufferData_new(mint n) TALVEX_NOEXCEPT;
TALVEX_API BufferData *BufferData_copy(const BufferData *b) TALVEX_NOEXCEPT;
TALVEX_API BufferData *BufferData_clear(BufferData *b) TALVEX_NOEXCEPT;
TALVEX_API void BufferData_delete(BufferData *b) TALVEX_NOEXCEPT;
TALVEX_API RandomGenerator *RandomBuffer_new(RandomFillFn fill, mint n) TALVEX_NOEXCEPT;
TALVEX_API RandomGenerator *RandomBuffer_copy(const RandomGenerator *g) TALVEX_NOEXCEPT;
TALVEX_API void RandomBuffer_delete(RandomGenerator *g) TALVEX_NOEXCEPT;
TALVEX_API mint UniformRandomMReals(mreal *out, mint n, mreal lo, mreal hi) TALVEX_NOEXCEPT;
TALVEX_API mint UniformRandomMIntegers(mint *out, mint n, mint a, mint b) TALVEX_NOEXCEPT;
TALVEX_API mint UniformRandomMComplexes(mcomplex *out, mint n, mreal reLo, mreal imLo,
                                        mreal reHi, mreal imHi) TALVEX_NOEXCEPT;
TALVEX_API mreal vecToMRealRounded(const umint *digits, mint n, mint *exponent,
                                   mint mode) TALVEX_NOEXCEPT;

/* ---- "MersenneTwister": MT19937-64 ---- */
TALVEX_API RandomGenerator *MersenneTwister_alloc(void *params) TALVEX_NOEXCEPT;
TALVEX_API RandomGenerator *MersenneTwister_clone(RandomGenerator *g) TALVEX_NOEXCEPT;
TALVEX_API void MersenneTwister_free(RandomGenerator *g) TALVEX_NOEXCEPT;

/* ---- "ParallelMersenneTwister": 32-bit twister, period 2^521 - 1 ---- */
#define PMT32_PARAMETER_SETS 1024
/* Fields in this order, each 32 bits but the state pointer. */
typedef struct PMT32 {
  umint aaa;
  umint mm, nn, rr, ww;
  umint wmask, umask, lmask;
  umint shift0, shift1, shiftB, shiftC;
  umint maskB, maskC;
  umint *state; /* nn words */
} PMT32;
/* params: null, or a pointer to one mint, the parameter-set id 0..1023. */
TALVEX_API RandomGenerator *PMT32_alloc(void *params) TALVEX_NOEXCEPT;
TALVEX_API RandomGenerator *PMT32_clone(RandomGenerator *g) TALVEX_NOEXCEPT;
TALVEX_API void PMT32_free(RandomGenerator *g) TALVEX_NOEXCEPT;
TALVEX_API mint PMT32_getNextIndex(void) TALVEX_NOEXCEPT;
TALVEX_API mint PMT32_checkParameters(mint id) TALVEX_NOEXCEPT;

/* ---- "ExtendedCA": five-neighbour cellular automaton over 64-bit cells ---- */
/* Parameter record of CA5BufferState_alloc; defaults 80, 4, 0. */
typedef struct CA5Parameters {
  mint cellCount;
  mint stride; /* in cells */
  mint start;  /* in 32-bit words */
} CA5Parameters;
/* Automaton state: each cell is two words, high half first; each array holds
 * cellCount + 52 cells, the last 52 being wrap-around scratch. */
typedef struct CA5State {
  umint *cells;
  umint *spare;
  mint cellCount;
  mint stride;
  mint start;
} CA5State;
TALVEX_API mint CA5State_checkParameters(mint cellCount, mint stride, mint start) TALVEX_NOEXCEPT;
/* params: null for the defaults, or a CA5Parameters record. */
TALVEX_API RandomGenerator *CA5BufferState_alloc(void *params) TALVEX_NOEXCEPT;
TALVEX_API RandomGenerator *CA5BufferState_clone(RandomGenerator *g) TALVEX_NOEXCEPT;
TALVEX_API void CA5BufferState_free(RandomGenerator *g) TALVEX_NOEXCEPT;

TALVEX_EXTERN_C_END

#endif /* TALVEX_RANDOM_H */
