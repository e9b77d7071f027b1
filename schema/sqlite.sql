-- The bank as first released (version 0): nineteen tables. Later changes are upgrade steps in
-- src/core/SchemaVersion.cpp, which a fresh bank runs right after this script.
-- Keys are 32-digit hexadecimal texts; the database declares no foreign keys.
-- "analyse" is a reserved word of PostgreSQL: statements name that column in double quotes on both engines.

create table kx_catalog (
  id varchar(50) not null primary key,
  pid varchar(50),
  caption varchar(50),
  bh varchar(50),
  ilevel varchar(50),
  isselect varchar(50)
);
create table kx_questionkind (
  id varchar(50) not null primary key,
  name varchar(50),
  kind varchar(50),
  sort varchar(50)
);
create table kx_question (
  gid varchar(50) not null primary key,
  catalogid varchar(50),
  kind varchar(50),
  qlevel varchar(50),
  writer varchar(50),
  memo varchar(200),
  question blob,
  title varchar(50),
  questionsm text,
  questionkeyword text,
  adx varchar(50),
  adxt varchar(50),
  apd varchar(50),
  awbjq varchar(500),
  awb blob,
  answerkeyword text,
  "analyse" blob,
  count1 smallint default 0,
  lrsj datetime,
  lrr varchar(50),
  uptime datetime,
  sta varchar(50),
  approvenum varchar(50),
  iscompare smallint,
  importer varchar(50),
  importid varchar(50)
);
create table kx_approve (
  id varchar(50) not null primary key,
  gid varchar(50),
  approveid varchar(50),
  kind integer,
  lrsj datetime default (strftime('%Y-%m-%d %H:%M:%S','now','localtime'))
);
create table kx_qcm (
  gid varchar(50) not null primary key,
  gida varchar(50),
  gidb varchar(50),
  xsd integer,
  lrsj datetime
);
create table kx_exammain (
  gid varchar(50) not null primary key,
  title varchar(50),
  lrr varchar(50),
  lrsj datetime,
  genkind integer,
  a1 blob,
  a2 blob
);
create table kx_examquestion (
  gid varchar(50) not null primary key,
  examid varchar(50),
  questionid varchar(50),
  sort1 integer
);
create table kx_examscore (
  gid varchar(50) not null primary key,
  exid varchar(50),
  kind varchar(50),
  qlevel integer,
  fz integer,
  sl integer,
  sort1 integer
);
create table kx_testset (
  gid varchar(50) not null primary key,
  tname varchar(50),
  tksfs integer,
  tbegintime datetime,
  tendtime datetime,
  tkssc integer,
  tkind varchar(50),
  isfinish integer,
  lrr varchar(50),
  lrsj datetime
);
create table kx_testexam (
  gid varchar(50) not null primary key,
  testid varchar(50),
  examid varchar(50)
);
create table kx_testpj (
  gid varchar(50) not null primary key,
  testid varchar(50),
  userid varchar(50)
);
create table kx_testxs (
  gid varchar(50) not null primary key,
  testid varchar(50),
  loginname varchar(50),
  truename varchar(50),
  pwd varchar(50),
  examid varchar(50),
  kssj datetime,
  jssj datetime,
  isfinish smallint default 1,
  ispj smallint default 1,
  pjr varchar(50) default '',
  score1 numeric(18,2),
  memoa varchar(500)
);
create table kx_question_his (
  gid varchar(50) not null primary key,
  qgid varchar(50),
  catalogid varchar(50),
  kind varchar(50),
  qlevel varchar(50),
  title varchar(50),
  memo varchar(200),
  question blob,
  "analyse" blob,
  adx varchar(50),
  adxt varchar(50),
  apd varchar(50),
  awbjq varchar(500),
  awb blob,
  hisadx varchar(50),
  hisadxt varchar(50),
  hisapd varchar(50),
  hisawbjq varchar(500),
  hisawb blob,
  isright varchar(50),
  score1 numeric(18,2),
  score2 numeric(18,2),
  lrsj datetime,
  lrr varchar(50),
  testxsid varchar(50),
  examid varchar(50),
  testid varchar(50),
  sort1 integer,
  awbsum text,
  hisawbsum text
);
create table kx_user (
  id varchar(50) not null primary key,
  name varchar(50),
  truename varchar(50),
  pwd varchar(200),
  roleid varchar(50),
  approvenum integer,
  isalldata integer,
  attr varchar(50)
);
create table kx_role (
  id varchar(50) not null primary key,
  rolename varchar(50)
);
create table kx_rolemenu (
  id varchar(50) not null primary key,
  roleid varchar(50),
  controlname varchar(50)
);
create table kx_userdataright (
  id varchar(50) not null primary key,
  fid varchar(50),
  did varchar(50)
);
create table kx_teacher (
  id varchar(50) not null primary key,
  teachername varchar(50),
  phonenumber varchar(50),
  memo text
);
create table kx_sysset (
  ename varchar(50) not null primary key,
  name varchar(50),
  value1 varchar(50),
  memo text,
  isvisible integer
);

create index ix_catalog_bh on kx_catalog(bh);
create index ix_catalog_pid on kx_catalog(pid);
create index ix_question_sta on kx_question(sta);
create index ix_question_kind on kx_question(kind);
create index ix_question_qlevel on kx_question(qlevel);
create index ix_question_catalogid on kx_question(catalogid);
create index ix_question_lrr on kx_question(lrr);
create index ix_question_count1 on kx_question(count1);
create index ix_question_lrsj on kx_question(lrsj, gid);
create index ix_question_title on kx_question(title);
create index ix_question_iscompare on kx_question(iscompare);
create index ix_approve_gid on kx_approve(gid);
create index ix_qcm_gida on kx_qcm(gida);
create index ix_qcm_gidb on kx_qcm(gidb);
create index ix_examquestion_examid on kx_examquestion(examid);
create index ix_examscore_exid on kx_examscore(exid);
create index ix_testexam_testid on kx_testexam(testid);
create index ix_testpj_testid on kx_testpj(testid);
create index ix_testxs_testid on kx_testxs(testid);
create index ix_testxs_loginname on kx_testxs(loginname);
create index ix_question_his_testxsid on kx_question_his(testxsid);
create index ix_question_his_lrr on kx_question_his(lrr);
create index ix_question_his_qgid on kx_question_his(qgid);
create index ix_user_name on kx_user(name);
create index ix_rolemenu_roleid on kx_rolemenu(roleid);
create index ix_userdataright_fid on kx_userdataright(fid);
