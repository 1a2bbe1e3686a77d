<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>q7352::progressdlg</name>
    <message>
        <source>正在读取交换机VLAN配置信息，请稍候。。。</source>
        <translation>Reading the switch&apos;s VLAN configuration, please wait...</translation>
    </message>
    <message>
        <source>请稍候</source>
        <translation>Please wait</translation>
    </message>
</context>
<context>
    <name>q7352::q7352form</name>
    <message>
        <source>Zelmor网络</source>
        <translation>Zelmor Networks</translation>
    </message>
    <message>
        <source>电话：（待供应商填写）</source>
        <translation>Telephone: (to be filled in by the supplier)</translation>
    </message>
    <message>
        <source>传真：（待供应商填写）</source>
        <translation>Fax: (to be filled in by the supplier)</translation>
    </message>
    <message>
        <source>网址：www.example.com</source>
        <translation>Web: www.example.com</translation>
    </message>
    <message>
        <source>版权所有 © Zelmor网络</source>
        <translation>Copyright © Zelmor Networks</translation>
    </message>
    <message>
        <source>Zelmor网络Q7352SVLAN配置软件</source>
        <translation>Zelmor Networks Q7352S VLAN Configuration</translation>
    </message>
    <message>
        <source>从交换机读取</source>
        <translation>Read from switch</translation>
    </message>
    <message>
        <source>从文件加载</source>
        <translation>Load from file</translation>
    </message>
    <message>
        <source>保存到文件</source>
        <translation>Save to file</translation>
    </message>
    <message>
        <source>编辑模式</source>
        <translation>Edit mode</translation>
    </message>
    <message>
        <source>设置到交换机</source>
        <translation>Write to switch</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>欢迎使用Zelmor网络q7352s以太网交换机vlan配置软件！</source>
        <translation>Welcome to the Zelmor Networks q7352s Ethernet switch VLAN configuration software!</translation>
    </message>
    <message>
        <source>请检查计算机并口与交换机管理口连接是否正确，然后选择您所使用的操作系统类型，</source>
        <translation>Please check that the PC&apos;s parallel port is properly cabled to the switch&apos;s management port,</translation>
    </message>
    <message>
        <source>进入vlan配置界面！</source>
        <translation>then choose the operating system you are using, to enter the VLAN configuration screen!</translation>
    </message>
    <message>
        <source>如有什么问题，请与公司技术支持人员联系，谢谢！</source>
        <translation>If you have any questions, please contact our technical support staff. Thank you!</translation>
    </message>
    <message>
        <source>恢复缺省</source>
        <translation>Defaults</translation>
    </message>
    <message>
        <source>重新设定</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>VLAN配置对单播帧有效</source>
        <translation>VLAN configuration applies to unicast frames</translation>
    </message>
    <message>
        <source>锁定模式</source>
        <translation>Lock mode</translation>
    </message>
    <message>
        <source>请先选择您所使用的操作系统类型，然后按OK!</source>
        <translation>Choose your operating system first, then press OK!</translation>
    </message>
    <message>
        <source>注意!</source>
        <translation>Attention!</translation>
    </message>
    <message>
        <source>请检查交换机连接是否正确!</source>
        <translation>Please check that the switch is connected correctly!</translation>
    </message>
    <message>
        <source>交换机的EEPROM是空白的（没有配置），可以从文件读取 factory.dat 后设置到交换机</source>
        <translation>The switch&apos;s EEPROM is blank (no configuration): load factory.dat from a file, then set it to the switch</translation>
    </message>
    <message>
        <source>文件中没有单元 %1 至 %2，已从交换机读取这些单元，连同文件中的单元一起设置到交换机。</source>
        <translation>The file does not hold cells %1 to %2: they were read from the switch and are set to the switch with the file&apos;s cells.</translation>
    </message>
    <message>
        <source>启动文件夹已不存在，请在现有的文件夹中重新启动程序!</source>
        <translation>The folder that the program was started in no longer exists. Please start the program again in an existing folder!</translation>
    </message>
    <message>
        <source>正在把VLAN配置写入交换机，请稍候。。。</source>
        <translation>Writing the switch&apos;s VLAN configuration, please wait...</translation>
    </message>
    <message>
        <source>VLAN配置已写入交换机并校验无误。</source>
        <translation>VLAN configuration written to the switch and verified.</translation>
    </message>
    <message>
        <source>交换机停止了应答，其中可能已有部分新的VLAN配置!请检查交换机连接是否正确，然后重新设置到交换机!</source>
        <translation>The switch stopped answering and may now hold part of the new VLAN configuration! Please check that the switch is connected correctly, then write to the switch again!</translation>
    </message>
    <message>
        <source>窗口中没有完整的VLAN配置，请先从交换机读取，或从文件加载完整的配置(例如 factory.dat)!</source>
        <translation>The window holds no complete VLAN configuration. Please read it from the switch first, or load a complete configuration from a file (factory.dat, for example)!</translation>
    </message>
    <message numerus="yes">
        <source>单元 %1 不是两位十六进制数，请在编辑模式中改正后再设置到交换机!</source>
        <translation>
            <numerusform>Cell %1 is not a two-digit hexadecimal number. Please correct it in edit mode, then write to the switch!</numerusform>
            <numerusform>Cells %1 are not two-digit hexadecimal numbers. Please correct them in edit mode, then write to the switch!</numerusform>
        </translation>
    </message>
    <message>
        <source>单元 0、1 不是标志 55 99，这不是交换机的VLAN配置!请从交换机读取或从文件重新加载!</source>
        <translation>Cells 0 and 1 do not hold the signature 55 99: this is not a switch&apos;s VLAN configuration! Please read from the switch or load from a file again!</translation>
    </message>
    <message>
        <source>无法启动程序 %1 (%2)!</source>
        <translation>Cannot start the program %1 (%2)!</translation>
    </message>
    <message>
        <source>无法写入文件 %1 (%2)!</source>
        <translation>Cannot write the file %1 (%2)!</translation>
    </message>
    <message>
        <source>无法读取文件 %1 (%2)!</source>
        <translation>Cannot read the file %1 (%2)!</translation>
    </message>
    <message>
        <source>信号 %1</source>
        <translation>signal %1</translation>
    </message>
    <message>
        <source>退出状态 %1</source>
        <translation>exit status %1</translation>
    </message>
    <message>
        <source>结束状态不明</source>
        <translation>end unknown</translation>
    </message>
    <message>
        <source>、</source>
        <comment>between cell numbers</comment>
        <translation>, </translation>
    </message>
    <message>
        <source> 等</source>
        <comment>after the cell numbers named</comment>
        <translation> and more</translation>
    </message>
    <message>
        <source>交换机中的VLAN配置与设置的不同，VLAN配置没有正确写入!</source>
        <translation>The switch holds a VLAN configuration other than the one written: it was not written correctly!</translation>
    </message>
    <message>
        <source>也可能是另一个程序在设置期间写入了交换机!</source>
        <translation>Or another program wrote to the switch during the write!</translation>
    </message>
    <message>
        <source>单元 %1: 设置为 %2，读出为 %3</source>
        <translation>Cell %1: written %2, read %3</translation>
    </message>
    <message>
        <source>……共有 %1 个单元不同</source>
        <translation>... %1 cells differ in all</translation>
    </message>
    <message>
        <source>请重新设置到交换机!</source>
        <translation>Please write to the switch again!</translation>
    </message>
    <message>
        <source>%1 无法打开并口，请检查并口的设置和访问权限!</source>
        <translation>%1 cannot open the parallel port. Please check the port&apos;s settings and access rights!</translation>
    </message>
    <message>
        <source>%1 无法打开并口，并口正被其他程序使用，请在它空闲后再试!</source>
        <translation>%1 cannot open the parallel port: another program is using it. Please try again once it is free!</translation>
    </message>
    <message>
        <source>%1 读取交换机时中断，没有读到全部单元，读到的内容没有采用!请检查交换机连接是否正确，然后再试!</source>
        <translation>%1 broke off while reading the switch: not every cell was read, and nothing of the read was taken! Please check the switch&apos;s connection, then try again!</translation>
    </message>
    <message>
        <source>romburn 意外结束 (%1)，VLAN配置可能没有写入交换机!请重新设置!</source>
        <translation>romburn ended unexpectedly (%1): the VLAN configuration may not have been written to the switch! Please write it again!</translation>
    </message>
    <message>
        <source>romdump 意外结束 (%1)，写入的VLAN配置没有校验!请重新设置!</source>
        <translation>romdump ended unexpectedly (%1): the VLAN configuration written was not verified! Please write it again!</translation>
    </message>
    <message>
        <source>文件不足128字节</source>
        <translation>the file is shorter than 128 bytes</translation>
    </message>
    <message>
        <source>无法把交换机原有的VLAN配置保存到历史记录中，没有写入交换机!</source>
        <translation>The switch&apos;s VLAN configuration could not be kept in the history, so nothing was written to the switch!</translation>
    </message>
    <message>
        <source>正在从 %1 读取…</source>
        <translation>Reading from %1…</translation>
    </message>
    <message>
        <source>正在向 %1 写入…</source>
        <translation>Writing to %1…</translation>
    </message>
    <message>
        <source>端口: %1 (用 q7352 port 更改)</source>
        <translation>Port: %1 (change it with q7352 port)</translation>
    </message>
    <message>
        <source>不知道该用哪个端口，请用 q7352 port SETTING 选择端口!</source>
        <translation>Which port to use is not known: choose one with q7352 port SETTING!</translation>
    </message>
    <message>
        <source>在 Linux 上，操作系统的选择只用来打开命令栏，其他都不改变。</source>
        <translation>On Linux the choice of operating system only opens the command bar and changes nothing else.</translation>
    </message>
    <message>
        <source>端口: 无法确定，请用 q7352 port SETTING 选择</source>
        <translation>Port: not known, choose one with q7352 port SETTING</translation>
    </message>
</context>
<context>
    <name>q7352::reasons</name>
    <message>
        <source>不允许的操作</source>
        <translation>operation not permitted</translation>
    </message>
    <message>
        <source>文件或文件夹不存在</source>
        <translation>no such file or folder</translation>
    </message>
    <message>
        <source>输入输出错误</source>
        <translation>input/output error</translation>
    </message>
    <message>
        <source>设备或地址不存在</source>
        <translation>no such device or address</translation>
    </message>
    <message>
        <source>参数列表太长</source>
        <translation>argument list too long</translation>
    </message>
    <message>
        <source>不是可以运行的程序格式</source>
        <translation>not in a format that can be run</translation>
    </message>
    <message>
        <source>资源暂时不可用</source>
        <translation>resource temporarily unavailable</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>没有访问权限</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>设备或资源正忙</source>
        <translation>device or resource busy</translation>
    </message>
    <message>
        <source>文件已存在</source>
        <translation>file exists</translation>
    </message>
    <message>
        <source>设备不存在</source>
        <translation>no such device</translation>
    </message>
    <message>
        <source>路径中有一项不是文件夹</source>
        <translation>a part of the path is not a folder</translation>
    </message>
    <message>
        <source>这是一个文件夹</source>
        <translation>is a folder</translation>
    </message>
    <message>
        <source>无效的参数</source>
        <translation>invalid argument</translation>
    </message>
    <message>
        <source>系统中打开的文件太多</source>
        <translation>too many open files in the system</translation>
    </message>
    <message>
        <source>打开的文件太多</source>
        <translation>too many open files</translation>
    </message>
    <message>
        <source>程序文件正在被写入</source>
        <translation>the program file is being written</translation>
    </message>
    <message>
        <source>文件太大</source>
        <translation>file too large</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>no space left on the disk</translation>
    </message>
    <message>
        <source>只读文件系统</source>
        <translation>read-only file system</translation>
    </message>
    <message>
        <source>链接太多</source>
        <translation>too many links</translation>
    </message>
    <message>
        <source>文件名太长</source>
        <translation>file name too long</translation>
    </message>
    <message>
        <source>符号链接的层数太多</source>
        <translation>too many levels of symbolic links</translation>
    </message>
    <message>
        <source>超出磁盘配额</source>
        <translation>disk quota exceeded</translation>
    </message>
    <message>
        <source>网络文件句柄已失效</source>
        <translation>stale network file handle</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not an ordinary file</translation>
    </message>
</context>
<context>
    <name>q7352::tool_command</name>
    <message>
        <source>allowio 未能取得并口的访问权限</source>
        <translation>allowio could not get access to the parallel port</translation>
    </message>
    <message>
        <source>不是可以运行的程序</source>
        <translation>not a program that can be run</translation>
    </message>
    <message>
        <source>程序不存在</source>
        <translation>no such program</translation>
    </message>
</context>
</TS>
