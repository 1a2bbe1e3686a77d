<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>q7352::progressdlg</name>
    <message>
        <source>正在读取交换机VLAN配置信息，请稍候。。。</source>
        <translation>Reading the switch's VLAN configuration, please wait...</translation>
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
        <translation>Please check that the PC's parallel port is properly cabled to the switch's management port,</translation>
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
</TS>
