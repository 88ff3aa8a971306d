// Types of the test cloud server for the TypeScript tests (the server itself is plain JavaScript,
// so that it also runs as a child process under Node without a build step).

export interface UserSpec {
  readonly id: string;
  readonly password: string;
  readonly displayName?: string;
  readonly email?: string;
  /** Bytes, or "none" (the default): no quota, the storage's free space counts. */
  readonly quota?: number | "none";
  /** The storage's free space for a user without quota (default 1 TiB); "unlimited": an object
   * storage that declares none, so free and total are answered as -3. */
  readonly diskFree?: number | "unlimited";
  /** The user's own zone, in which share expiry dates are read (default Europe/Paris). */
  readonly timeZone?: string;
  /** Group ids (default ["users"]). */
  readonly groups?: readonly string[];
  /** Two-factor authentication is set up: the account's own password no longer signs in. */
  readonly twoFactor?: boolean;
  /**
   * App passwords made in the account's security settings. Each signs this account in under the
   * login name its owner was signed in with when making it: the account's id, unless told.
   */
  readonly appPasswords?: readonly (string | { readonly password: string; readonly loginName: string })[];
}

/** Where real installations answer differently. */
export interface ServerSettings {
  /** "quota" (the default): Nextcloud 31 and later, total -3 without a quota; "disk": earlier ones, used plus the disk's free space. */
  readonly storageInfo: "quota" | "disk";
  /** "postgresql" (the default): name searches match accents as written; "mysql": its collation ignores them. */
  readonly database: "postgresql" | "mysql";
  /** false (the default): no distributed cache, so uploads always take the older chunking. */
  readonly distributedCache: boolean;
  /** false (the default): the primary storage is a local disk, so uploads always take the older chunking. */
  readonly objectStorage: boolean;
  /** The server takes app passwords only ("token_auth_enforced"), for every account. */
  readonly tokenAuthEnforced: boolean;
  /**
   * false (the default, for tests that share a server): failed logins are not counted. true: more
   * than 10 failed logins in half an hour refuse every login, right or wrong, with a 429.
   */
  readonly bruteForceProtection: boolean;
  /**
   * A proxy in front of the server refuses a request whose body passes this many bytes with its
   * own 413 page, as nginx's client_max_body_size does (null, the default: no such proxy).
   */
  readonly proxyMaxBodySize: number | null;
}

export interface SharingPolicy {
  readonly enforceLinkPassword: boolean;
  readonly allowPublicUpload: boolean;
  /** Days a new link lasts when it names no expiry (null, the default: no default expiry). */
  readonly defaultLinkExpireDays: number | null;
  /** The default expiry is also the most a link may last, and a link without one gets it. */
  readonly enforceLinkExpiry: boolean;
}

export interface Assembly {
  readonly user: string;
  /** Below the user's file root. */
  readonly target: string;
  /** "v2" when the upload collection was made with a Destination, else the older "v1". */
  readonly scheme: "v1" | "v2";
}

export interface DirectEditing {
  readonly editors: Readonly<
    Record<string, { id: string; name: string; mimetypes: string[]; optionalMimetypes: string[]; secure: boolean }>
  >;
  readonly creators: Readonly<Record<string, { id: string; editor: string; name: string; extension: string; mimetypes: string[] }>>;
}

export interface FailureRule {
  readonly method?: string;
  /** Matched against the raw path of the request. */
  readonly path?: string | RegExp;
  readonly status?: number;
  /** Headers sent with that status (a proxy's Retry-After). */
  readonly headers?: Readonly<Record<string, string>>;
  readonly delayMs?: number;
  readonly hangUp?: boolean;
  /** Answer 201 with no header and keep nothing. */
  readonly drop?: boolean;
  readonly times?: number;
}

export interface RequestRecord {
  readonly method: string;
  readonly path: string;
  readonly headers: Readonly<Record<string, string | string[] | undefined>>;
  readonly bodySize: number;
  readonly status: number;
  /** When it arrived and how long the answer took, in milliseconds of the server's clock. */
  readonly at: number;
  readonly ms: number;
}

export interface StoredNode {
  readonly id: number;
  readonly name: string;
  readonly kind: "file" | "folder";
  readonly etag: string;
  readonly mtime: number;
  readonly ctime: number;
  readonly mime: string;
  readonly size: number;
  readonly favorite: boolean;
  readonly trash: { readonly filename: string; readonly location: string; readonly deletedAt: number } | null;
}

export interface StoredShare {
  readonly id: number;
  readonly owner: string;
  readonly nodeId: number;
  readonly shareType: number;
  readonly permissions: number;
  /** Seconds; a test may move it. */
  stime: number;
  readonly expiration: string | null;
  readonly shareWith: string | null;
  readonly passwordHash: string | null;
  readonly token: string | null;
}

export interface SeedOptions {
  readonly content?: string | Uint8Array;
  /** Zero bytes of this size, when no content is given. */
  readonly size?: number;
  readonly folder?: boolean;
  readonly modified?: number | Date;
  readonly created?: number | Date;
  readonly favorite?: boolean;
  readonly sharedWithMe?: boolean;
}

export interface CloudServer {
  readonly url: string;
  readonly port: number;
  /** The test CA's certificate (PEM). */
  readonly ca: string;
  readonly requests: readonly RequestRecord[];
  clearRequests(): void;
  failNext(rule: FailureRule): void;
  clearFailures(): void;
  addUser(spec: UserSpec): void;
  setQuota(userId: string, quota: number | "none"): void;
  /** Holds (or, with false, releases) an exclusive lock: writes at or below the path answer 423. */
  lock(userId: string, path: string, held?: boolean): void;
  configure(settings: Partial<ServerSettings>): void;
  /** The failed logins counted so far are forgotten. */
  forgetFailedLogins(): void;
  setDirectEditing(value: DirectEditing | null): void;
  setSharing(policy: Partial<SharingPolicy>): void;
  /** Every chunked upload joined, oldest first. */
  readonly assemblies: readonly Assembly[];
  seed(userId: string, path: string, seed?: SeedOptions): StoredNode;
  find(userId: string, path: string): StoredNode | undefined;
  read(userId: string, path: string): Uint8Array | undefined;
  trash(userId: string, path: string): StoredNode;
  trashEntries(userId: string): StoredNode[];
  /** Collection name → chunk name → length (parts of the newer scheme by their bare number). */
  uploads(userId: string): Map<string, Map<string, number>>;
  /** The live share records of that owner, oldest first. */
  shares(userId: string): StoredShare[];
  pathOf(node: StoredNode): string;
  close(): Promise<void>;
}

export function createCloudServer(options?: {
  readonly users?: readonly UserSpec[];
  readonly directEditing?: DirectEditing | null;
  readonly port?: number;
}): Promise<CloudServer>;
